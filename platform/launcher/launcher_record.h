// What the stand-in launcher leaves behind: a file beside its executable
// holding the arguments it was started with (argv[0] first), one a line.
// The file appears whole (written aside, then renamed), so a test that sees
// it reads everything the launcher recorded.
#pragma once

namespace StandInLauncher {

constexpr char kRecordFileName[] = "launcher-arguments.txt";

} // namespace StandInLauncher
