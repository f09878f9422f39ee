// What an image library prints on standard error by itself (libpng's
// "libpng error: ..." lines), caught while it works, so that the program's
// own one-line message can carry the library's reason instead of a second
// line in another voice.
#pragma once

#include <string>

namespace vltool {

class LibraryMessages {
 public:
  LibraryMessages();   // from here on, standard error goes to a private file
  ~LibraryMessages();  // and back to where it went before
  LibraryMessages(const LibraryMessages&) = delete;
  LibraryMessages& operator=(const LibraryMessages&) = delete;

  // What was caught so far, each line without its "libNAME error: " prefix,
  // the lines joined by "; "; empty when nothing was printed.
  std::string Take();

 private:
  int saved_ = -1;  // the real standard error while it is redirected
  int caught_ = -1;
};

// A library's error text as one line: line breaks become "; ".
std::string OneLine(const std::string& text);

}  // namespace vltool
