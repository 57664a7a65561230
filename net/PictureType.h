#pragma once
// What an answer's body is, told by its first bytes and its Content-Type:
// whether it is a picture, and which extension a file of it wants.
#include <string>
#include <string_view>

// How many first bytes of a body the checks below look at.
constexpr size_t PICTURE_SNIFF_BYTES = 1024;

// The length a Content-Type field's value may have; a longer one counts as none.
constexpr size_t MEDIA_TYPE_LIMIT = 256;

// The media type of a Content-Type field's value, in lower case and without
// its parameters ("image/png"); empty for an empty value.
std::string MediaTypeOf(std::string_view contentType);

// The extension of a picture whose body begins with these bytes (".jpg",
// ".png", ".gif", ".webp", ".avif", ".svg", ".bmp", ".ico"); empty when
// they begin no picture a viewer knows.
std::string_view PictureExtensionOfBytes(std::string_view firstBytes);
// The extension of a picture media type ("image/jpeg" gives ".jpg"); empty
// for any other type.
std::string_view PictureExtensionOfType(std::string_view mediaType);

// Why an answer is no picture at all, in words for the record's reason
// ("not a picture: text/html"); empty when it may be one. Bytes that begin
// a picture make it one whatever its type says; a page or a text (by its
// type, or an HTML document by its bytes) is none.
std::string NotAPictureReason(std::string_view mediaType, std::string_view firstBytes);
