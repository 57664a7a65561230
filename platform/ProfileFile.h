#pragma once
// Profile ("INI") files with the rules of the Windows profile functions, so a
// "Conf.ini" moves between the systems unchanged:
//
// - A line "[name]" opens a section; lines "key=value" follow. Blanks (spaces
//   and tabs) around names, around "=" and at the ends of lines are not part of
//   names or values. Lines whose first non-blank character is ';' or '#' are
//   comments. Lines that are neither are kept but mean nothing; so are keys
//   before the first section.
// - Section and key names match without regard to ASCII case. When a section
//   name occurs more than once, its keys are looked up in file order over all
//   of them; the first matching key is the one read and the one written.
// - A value enclosed in a matching pair of double or single quotes is read
//   without them. The writer quotes exactly the values that would otherwise not
//   read back as written (blanks at either end, or quotes at both ends).
// - Readers accept lines ended by CR LF, by a bare LF, or by the end of the
//   file; a leading UTF-8 byte order mark is skipped.
// - Writing one key keeps every other byte of the file. An existing key's line
//   becomes "key=value" CR LF (the key spelled as in the file); a missing key
//   is added after the last key of its section (after its header when it has
//   none); a missing section is added at the end of the file, after a blank
//   line when the file does not already end in one. A missing file is created.
//   The file is replaced atomically: a new file in the same folder renamed over
//   the old one, so a crash or a full disk leaves either the old or the new
//   file whole.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class ProfileFile {
 public:
  ProfileFile() = default;
  explicit ProfileFile(std::string text) : m_text(std::move(text)) {}

  // The file's contents; a missing or unreadable file reads as an empty profile
  // (every key then gives its default).
  static ProfileFile Load(const std::string& path);

  const std::string& Text() const { return m_text; }

  // The value of a key (blanks and enclosing quotes removed), or nothing when
  // the section or key is missing.
  std::optional<std::string> Find(std::string_view section, std::string_view key) const;

  // GetPrivateProfileInt: the value's leading decimal digits. A missing key and
  // an empty value give defaultValue; a value that does not begin with a digit
  // (a sign is not a digit, so "-5" and "+5" too) gives 0. Digits beyond the
  // range of 32 bits give 4294967295.
  uint32_t GetInt(std::string_view section, std::string_view key, uint32_t defaultValue) const;

  // GetPrivateProfileString into a caller's buffer of bufferSize bytes: the
  // value, or defaultValue when the key is missing, cut to bufferSize - 1
  // bytes (a 260-byte buffer keeps at most 259). A bufferSize of 0 gives "".
  std::string GetString(std::string_view section, std::string_view key, std::string_view defaultValue,
                        size_t bufferSize) const;

  // Sets one key in the text (see the rules above). False, and nothing
  // changed, for names or values the format cannot hold: an empty name, a name
  // with blanks at either end, a section name with ']', a key name with '=' or
  // starting with '[', ';' or '#', or any text with CR, LF or NUL.
  bool Set(std::string_view section, std::string_view key, std::string_view value);

  // Writes the text to path atomically.
  bool Save(const std::string& path) const;

 private:
  std::string m_text;
};

// WritePrivateProfileString: loads path, sets one key, saves it, all under an
// exclusive lock on the file that every such write takes, so that two
// processes writing different keys (the window and the browser host) both
// keep theirs. False, with errno telling why, when the names or the value are
// refused (EINVAL), or the file is there but cannot be read (its contents are
// never replaced unseen), or it cannot be written; the file is then as it was.
bool WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value);
