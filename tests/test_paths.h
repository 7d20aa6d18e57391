#pragma once
// Where the tests find the source tree and the runnable folder. Kept in one
// small unit, so that the tests' own objects hold no path of this checkout
// and a compiler cache can share them between checkouts.

// The source tree's root and the build's runnable folder, without a final "/".
extern const char* const SourceDir;
extern const char* const BinDir;
