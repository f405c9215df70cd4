#pragma once
#include <nlohmann/json.hpp>

#include <QTest>

// Compares two JSON values and shows both when they differ.
#define QCOMPARE_JSON(actual, expected)                                                                      \
    do {                                                                                                     \
        const nlohmann::json a_ = (actual), e_ = (expected);                                                 \
        QVERIFY2(a_ == e_, (a_.dump() + " != " + e_.dump()).c_str());                                        \
    } while (false)
