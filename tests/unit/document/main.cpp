// One executable for the document area: schema check, amounts in words and text forms, tax groups, builder.
#include "DocumentTests.h"

#include <QCoreApplication>
#include <QtTest>

#include <memory>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int failed = 0;
    for (auto make : {newUblValidatorTest, newWordsTest, newTaxGroupsTest, newBuilderTest}) {
        std::unique_ptr<QObject> test(make());
        failed += QTest::qExec(test.get(), argc, argv);
    }
    return failed;
}
