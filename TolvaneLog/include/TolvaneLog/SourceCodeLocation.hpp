#pragma once

#include <cstdint>
#include <functional>
#include <source_location>
#include <string>
#include <string_view>

// The module that a location names: each target's own name.
#ifdef TOLVANE_MODULE_NAME
#define TOLVANE_LOG_MODULE_NAME TOLVANE_MODULE_NAME
#else
#define TOLVANE_LOG_MODULE_NAME ""
#endif

namespace tolvane::Log {

// The file id of a source location, "Module/File.ext": the module part is the
// text before the first "/", the rest follows it. Both parts are static text
// (literals and compiler-given paths), so a location costs no allocation.
class FileID {
 public:
  constexpr FileID() = default;
  // Splits a whole file id at its first "/"; without one, all of it is the
  // module part.
  constexpr FileID(std::string_view text) {
    auto slash = text.find('/');
    if (slash == std::string_view::npos) {
      module_ = text;
    } else {
      module_ = text.substr(0, slash);
      rest_ = text.substr(slash + 1);
      hasSlash_ = true;
    }
  }
  constexpr FileID(const char* text) : FileID(std::string_view(text)) {}
  // The id of a compiled file: the target's name and the base name of its path.
  static constexpr FileID forSource(std::string_view module, std::string_view path) {
    FileID id;
    id.module_ = module;
    auto slash = path.rfind('/');
    id.rest_ = slash == std::string_view::npos ? path : path.substr(slash + 1);
    id.hasSlash_ = true;
    return id;
  }

  std::string_view module() const { return module_; }
  // The text after the first "/": the file name with its extension.
  std::string_view fileName() const { return rest_; }
  std::string text() const;

  bool operator==(const FileID& other) const { return text() == other.text(); }

 private:
  std::string_view module_;
  std::string_view rest_;
  bool hasSlash_ = false;
};

// The place in the source that produced a record, an error or a trace.
struct SourceCodeLocation {
  FileID file;
  std::string_view function;
  std::uint64_t line = 0;
  std::uint64_t column = 0;

  // The caller's own location, its file named by its target and base name.
  static SourceCodeLocation current(std::string_view module = TOLVANE_LOG_MODULE_NAME,
                                    std::source_location location = std::source_location::current()) {
    return {FileID::forSource(module, location.file_name()), location.function_name(), location.line(),
            location.column()};
  }

  // "Module/File.function 12:5": module, "/" and the name without its
  // extension, "." and the function when there is one, then line and column.
  std::string description() const;

  // Byte-for-byte equality of file and function, and equal line and column.
  bool operator==(const SourceCodeLocation&) const = default;
};

}  // namespace tolvane::Log

template <>
struct std::hash<tolvane::Log::SourceCodeLocation> {
  std::size_t operator()(const tolvane::Log::SourceCodeLocation& location) const noexcept;
};
