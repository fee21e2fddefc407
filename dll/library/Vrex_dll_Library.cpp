// The shared library holds the whole of vrex_dll; this file only gives the library target a source.
