#pragma once

namespace vestrel::host {

// The desktop program idles with a web engine beside the core: the C library's allocator would
// keep one arena per thread that ever allocated, and large freed blocks in them. Fewer arenas,
// large blocks mapped on their own and freed memory given back sooner keep the idle footprint of
// every process of the program down (the page processes inherit the settings through their
// environment). A setting the user already made in the environment is kept.
void tuneHeap();

} // namespace vestrel::host
