// The release's fixed texts and the web addresses the menu and the About
// dialog open, in one table. Addresses are given without their scheme; the
// build number and commit id are those of the built revision.
#pragma once

namespace Zel::Max::UI::Release {

inline constexpr char kProductName[] = "Quintaria in 3ds Max";
inline constexpr char kPluginVersion[] = "3.1.1";
inline constexpr char kHostVersion[] = "2027";
inline constexpr char kSignature[] = "Quintaria by Velmora";

// The number of commits of the built revision, in decimal.
const char* BuildNumber();
// The built revision: 40 lower-case hexadecimal digits (zeros when the
// source was not built from a repository).
const char* CommitId();

inline constexpr char16_t kWebSiteUrl[] = u"https://www.velmora.com/quintaria";
inline constexpr char16_t kAssetLibraryUrl[] = u"https://assets.velmora.com/quintaria";
inline constexpr char kWebSiteAddress[] = "www.velmora.com/quintaria";
inline constexpr char kReleaseNotesAddress[] = "docs.velmora.com/quintaria/max/release-notes";
inline constexpr char kDocumentationAddress[] = "docs.velmora.com/quintaria/max";
inline constexpr char kChatChannelAddress[] = "discord.gg/velmora-quintaria";

} // namespace Zel::Max::UI::Release
