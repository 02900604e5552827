#pragma once

#include <QByteArray>
#include <QImage>
#include <QStringList>

// Whole and damaged JPEG files made in a test from a real one: the oddities libjpeg warns about in
// whole files and the damage a recovered file or a card read error shows. Each returns an empty
// array when the file has not the layout it changes.
namespace jpegfixture {

// The first half of the file followed by its last `tail` bytes (with the end marker): what a
// recovered file or a card read error looks like.
QByteArray withHole(const QByteArray &jpeg, int tail);

// `stray` bytes before the first quantisation table segment: an oddity between header segments.
QByteArray withStrayBytes(const QByteArray &jpeg, const QByteArray &stray);

// The first scan header's spectral end set to `end` (a sequential scan says 63).
QByteArray withScanEnd(const QByteArray &jpeg, int end);

// The version of the JFIF header, which must come first, set to major.minor.
QByteArray withJfifVersion(const QByteArray &jpeg, int major, int minor);

// The file without scan `index` (from 0): its header and its entropy-coded data.
QByteArray withoutScan(const QByteArray &jpeg, int index);

// The same picture as a progressive JPEG, made by jpegtran with its metadata: with libjpeg's
// standard scans (the DC scan, then spectral bands refined in successive steps), or with the scans
// of `scans` (jpegtran's script: "0,1,2: 0-0, 0, 0; 0: 1-5, 0, 0; ..."; a script of whole-spectrum
// scans only, "0: 0-63, 0, 0; 1: 0-63, 0, 0; ...", makes a sequential file in several scans), and
// with jpegtran's `options` ("-arithmetic", "-restart 2"). Empty when jpegtran fails.
QByteArray progressive(const QByteArray &jpeg, const QByteArray &scans = {},
                       const QStringList &options = {});

// The number of scans of the file.
int scanCount(const QByteArray &jpeg);

// djpeg's picture of the file, in RGB32: libjpeg's own reading, an independent check of ours.
// Null when djpeg fails (it goes on after warnings, as for damage).
QImage djpeg(const QByteArray &jpeg);

} // namespace jpegfixture
