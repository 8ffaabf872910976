#pragma once
// Page type codes of a response's Content-Type value. The HTTP client needs them for every
// response (to decide whether the body is wanted), so they live beside it.
#include <string_view>

namespace kes {

constexpr int kPageTypeOther = 0;
constexpr int kPageTypeHTML = 1;
constexpr int kPageTypeImage = 2;
constexpr int kPageTypeScript = 3;
constexpr int kPageTypeCSS = 4;
constexpr int kPageTypeFlash = 5;
constexpr int kPageTypeDocument = 6;
constexpr int kPageTypeVideo = 7;
constexpr int kPageTypeRedirect = 8;
constexpr int kPageTypeText = 9;
constexpr int kPageTypeNoContentType = 254;

int ContentTypeToPageType(std::string_view contentType);

}  // namespace kes
