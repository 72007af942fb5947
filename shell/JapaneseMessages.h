// The error box in Japanese.
//
// The layers below the editor raise their errors in English, and mirel-cli shows them so; the
// editor's error box shows them in Japanese. One table holds the messages' forms: an entry
// matches a whole message and gives its Japanese form, carrying over what the message names
// (file names, sizes) and the reasons a library or the system gave, character for character.
// A message no entry matches is shown as it is.
#pragma once

#include <string>

namespace mirel {

// Message in Japanese by the table, or Message itself.
std::string JapaneseMessage(const std::string& Message);

} // namespace mirel
