#pragma once

// Web pages the system opens for the user. They are compared exactly (after
// parsing) by whoever opens an address that came from elsewhere.

#include <string_view>

namespace tulmo::base {

// The virtual-cable vendor's download page.
inline constexpr std::string_view kVbCablePage = "https://vb-audio.com/Cable/";
// The maker's download page, where a damaged installation is mended.
inline constexpr std::string_view kMakerDownloadPage = "https://tulmo.app/indir";
// The maker's rules for shared sounds.
inline constexpr std::string_view kMakerTermsPage = "https://tulmo.app/kurallar";

}  // namespace tulmo::base
