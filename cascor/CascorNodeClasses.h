// CascorNodeClasses: puts every node family of the library into the node
// registry. Runs once; every entry point of the library that reads, builds or
// lists nodes calls it first (the C interface does), and tests that need the
// node classes call it too.
#pragma once

void CascorRegisterNodeClasses();
