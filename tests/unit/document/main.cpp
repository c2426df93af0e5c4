// One executable for the document area: schema check, amounts in words and text forms, tax groups, builder,
// GİB's rules.
// Named test functions on the command line run only in the class that has them.
#include "DocumentTests.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QtTest>

#include <memory>

namespace {

bool hasFunction(const QObject *test, const QByteArray &name)
{
    const QMetaObject *meta = test->metaObject();
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
        if (meta->method(i).name() == name)
            return true;
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QList<QByteArray> functions;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg = argv[i];
        if (arg == "-o" || arg == "-maxwarnings")
            ++i; // the option's value
        else if (!arg.startsWith('-'))
            functions.append(arg.split(':').first());
    }
    int failed = 0;
    for (auto make : {newUblValidatorTest, newWordsTest, newTaxGroupsTest, newBuilderTest, newRulesTest}) {
        std::unique_ptr<QObject> test(make());
        if (!functions.isEmpty() &&
            std::none_of(functions.cbegin(), functions.cend(),
                         [&](const QByteArray &f) { return hasFunction(test.get(), f); }))
            continue;
        failed += QTest::qExec(test.get(), argc, argv);
    }
    return failed;
}
