#pragma once

// Start-up of the imaging layer, before any image, colour or type identifier is used: registers the
// image, colour and colour-space type ids, joins colours to the platform layer's conversions, and
// registers the constants this layer answers (colour-space names, type-identifier tags) and the
// file-type service the platform layer asks for types and kinds of files. Safe to
// call more than once. The file-type lists are built separately, by their _Initialize.
namespace imaging {

void initialize();

} // namespace imaging
