// Switches the process to a locale that writes a decimal comma for the
// lifetime of the object (both the C locale and the global C++ locale), so a
// test can show that the framework's numbers do not follow the process
// locale. available() is false when no such locale is installed here.
#pragma once

#include <clocale>
#include <locale>
#include <stdexcept>
#include <string>

namespace Korvane::Testing {

class DecimalCommaLocale {
public:
    DecimalCommaLocale()
    {
        const char* previous = std::setlocale(LC_ALL, nullptr);
        previousC_ = previous ? previous : "C";
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8"}) {
            if (std::setlocale(LC_ALL, name) != nullptr) {
                try {
                    previousCpp_ = std::locale::global(std::locale(name));
                    available_ = true;
                    return;
                } catch (const std::runtime_error&) {
                    std::setlocale(LC_ALL, previousC_.c_str());
                }
            }
        }
    }
    ~DecimalCommaLocale()
    {
        if (available_) {
            std::locale::global(previousCpp_);
            std::setlocale(LC_ALL, previousC_.c_str());
        }
    }
    DecimalCommaLocale(const DecimalCommaLocale&) = delete;
    DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

    bool available() const { return available_; }

private:
    std::string previousC_;
    std::locale previousCpp_;
    bool available_ = false;
};

} // namespace Korvane::Testing

// Skips the test when no decimal-comma locale exists; in CI (where
// scripts/setup-deps installs the locales) a missing locale fails instead.
#define KORVANE_REQUIRE_DECIMAL_COMMA(locale)                                           \
    do {                                                                                \
        if (!(locale).available()) {                                                    \
            const char* ci = std::getenv("CI");                                         \
            if (ci != nullptr && std::string(ci) == "true") {                           \
                FAIL() << "no decimal-comma locale installed (locales-all)";            \
            }                                                                           \
            GTEST_SKIP() << "no decimal-comma locale installed";                        \
        }                                                                               \
        ASSERT_STREQ(std::localeconv()->decimal_point, ",");                            \
    } while (0)
