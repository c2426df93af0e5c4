// Document commands: "validate" checks a file against the UBL-TR invoice schema.
#include "Command.h"
#include "document/UblValidator.h"

using namespace Qt::Literals::StringLiterals;

namespace efatura::cli {

namespace {

// A document that is wrong (missing invoice, schema error) is the work saying no: exit 1, like a
// service error; files that cannot be read are exit 2.
int reject(Context &ctx, const Error &error)
{
    const int code = ctx.fail(error);
    return error.kind == ErrorKind::Input ? int(ServiceError) : code;
}

QCoro::Task<int> validate(Context &ctx)
{
    ArgReader args(ctx.args);
    const QStringList files = args.positional();
    if (files.size() != 1 || !args.unknownOption().isEmpty())
        co_return ctx.usage(u"Kullanım: efatura-cli validate DOSYA"_s);
    const Status s = UblValidator::validateInvoiceFile(files.first());
    if (!s)
        co_return reject(ctx, s.error());
    if (ctx.json)
        co_return ctx.printJson({{u"file"_s, files.first()}, {u"valid"_s, true}});
    ctx.out << u"%1: UBL-TR 1.2.1 şemasına uygun"_s.arg(files.first()) << '\n';
    co_return Success;
}

} // namespace

EFATURA_CLI_COMMAND({u"validate"_s, u"validate DOSYA"_s,
                     u"Fatura belgesini UBL-TR 1.2.1 şemasıyla doğrular"_s, validate});

} // namespace efatura::cli
