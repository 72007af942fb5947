// How the programs without windows (mirel-cli, the tests, the benchmarks, the fuzz replays)
// start Qt's graphics. The editor has its own application object; library code never makes
// one, it only asks for it through the starter the program installed (SetGraphicsStarter).
#pragma once

namespace mirel {

// Starts Qt's graphics now, if nothing has yet: the offscreen platform unless
// QT_QPA_PLATFORM names another, and one application object kept to the end of the process.
// Call it on the main thread.
void StartGraphics();

// Installs StartGraphics as the canvas's starter, so that Qt starts at the first drawing that
// needs it (text), and a run that never draws pays nothing for it.
void StartGraphicsAtFirstNeed();

} // namespace mirel
