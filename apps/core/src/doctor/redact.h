#pragma once

// The redaction of texts that leave the machine or reach the user's report:
// secrets, Windows drive paths, POSIX paths, quoted sound names and the
// given names (the login name, cloud names) are replaced by placeholders.

#include <string>
#include <string_view>
#include <vector>

namespace tulmo::core {

// Runs the passes in this order, each over the output of the one before:
//   1. secrets: header values of Authorization, Cookie, Set-Cookie and
//      X-Tulmo-Session, "Bearer" tokens, and the values of pairs and JSON
//      members named like credentials become "<gizli>";
//   2. drive paths ("C:\…") with a file extension become "<dosya>.ext";
//   3. POSIX paths ("/…") the same way (a folder path stays);
//   4. the quoted name after "#<digits> " becomes "<ses>";
//   5. each name of three characters or more becomes "<kullanıcı>",
//      ignoring letter case where the lower-cased text keeps its length.
std::string redact_private_text(std::string_view text, const std::vector<std::string>& names);

}  // namespace tulmo::core
