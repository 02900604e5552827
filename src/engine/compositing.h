#pragma once

#include <QImage>

#include <vector>

// Composites exposures into a new opaque 32-bit picture of width x height: the first at full
// opacity over white, then every later one laid over the result so far at 50 %, in list order, so
// later exposures weigh more than earlier ones. Each exposure is scaled to fill the picture.
// Alpha is honoured: where an aligned exposure is transparent (its uncovered border) the layers
// beneath show. All exposures are read in one pass. Null when the list is empty or the size is.
QImage combinePictures(const std::vector<QImage> &images, int width, int height);
