// The wiring: the one place where the subsystems are connected. A lower layer reaches a higher one
// only through an interface it owns (a hook struct, an installable function, an abstract class);
// the wiring fills each with the higher layer's implementation.
#pragma once

namespace vanta::app {

// Installs the hooks through which each subsystem serves the ones built below it, and the start-up
// steps subsystems own. Start-up calls it once, before any other thread runs; the wiring test calls
// it to find hooks the program leaves empty.
void InstallProgramWiring();

// The part of the wiring that runs "-e" lines and the command lines another instance hands over as
// command lines of the active window.
void WireCommandLines();

}  // namespace vanta::app
