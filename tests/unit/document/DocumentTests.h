#pragma once

#include <QObject>

// The document area's test classes; main.cpp runs them one after the other.
QObject *newUblValidatorTest();
QObject *newWordsTest();
QObject *newTaxGroupsTest();
QObject *newBuilderTest();
QObject *newRulesTest();
