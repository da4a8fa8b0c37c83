#pragma once
// Whether a link target is a web address the link may hand to the shell: an
// absolute http or https URL with a host, in printable characters that no
// command line or shell reads specially.

#include <string_view>

namespace panel {

bool IsWebAddress(std::string_view target);

} // namespace panel
