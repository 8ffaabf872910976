// A failed fetch's account reads in the window's language, with what it names kept; a text the
// program does not know, or one that only starts like a known one, is shown as it came.
#include "foundation/transfer_error_text.h"

#include <gtest/gtest.h>

#include "support/language_scope.h"

namespace kes {
namespace {

TEST(TransferErrorText, KnownAccountsAreTranslatedWithWhatTheyName) {
    const test::RussianForScope russian;
    const struct {
        const char* stored;
        const char* shown;
    } cases[] = {
        {"Could not resolve host: n.example", "Не удалось найти адрес узла: n.example"},
        {"Failed to connect to 127.0.0.1 port 9 after 0 ms: Connection refused",
         "Не удалось соединиться с 127.0.0.1, порт 9, за 0 мс: Соединение отклонено"},
        {"Failed to connect to a.example port 443 after 3 ms: Something new",
         "Не удалось соединиться с a.example, порт 443, за 3 мс: Something new"},
        {"Operation timed out after 10001 milliseconds with 0 bytes received",
         "Время ожидания истекло через 10001 мс, получено байт: 0"},
        {"Operation timed out after 10001 milliseconds with 5 out of 90 bytes received",
         "Время ожидания истекло через 10001 мс, получено байт: 5 из 90"},
        {"Recv failure: Connection reset by peer",
         "Ошибка приёма данных: Соединение сброшено другой стороной"},
        {"Server returned nothing (no headers, no data)",
         "Сервер ничего не вернул (ни заголовков, ни данных)"},
        {"Maximum (20) redirects followed", "Достигнуто наибольшее число перенаправлений (20)"},
        // Not quite a known account: as it came.
        {"Could not resolve host:", "Could not resolve host:"},
        {"Timeout was reached, twice", "Timeout was reached, twice"},
        {"The proxy is down", "The proxy is down"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ShownTransferError(c.stored), c.shown) << c.stored;
}

TEST(TransferErrorText, EnglishAndNoLanguageShowTheTextAsItCame) {
    EXPECT_EQ(ShownTransferError("Could not resolve host: n.example"), "Could not resolve host: n.example");
    const test::LanguageRestore restore;
    SetLanguage("en");
    EXPECT_EQ(ShownTransferError("Failed to connect to h port 1 after 2 ms: Connection refused"),
              "Failed to connect to h port 1 after 2 ms: Connection refused");
}

}  // namespace
}  // namespace kes
