#pragma once

namespace vitrel {

// Prints a short report on the graphics driver to standard output: vendor, renderer,
// version, and which of six commonly used extensions it offers, with two of their limits.
// Needs a current GL context; without one the identification strings print as "(none)". In a
// core-profile or ES context the texture units given are the fragment shader's image units.
void printDriverInfo();

} // namespace vitrel
