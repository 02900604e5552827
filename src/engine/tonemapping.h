#pragma once

#include "effects/lookup.h"

#include <QImage>

#include <atomic>
#include <exception>
#include <functional>

// A grey tone mask kept at the reduced size its blur was made at, standing for a picture of
// width() x height(). Passes over the full picture read it through a bilinear sampler, so the
// enlarged mask is never stored (a full-size mask of a 24 MP photo would cost 96 MB).
class ReducedMask
{
public:
    ReducedMask() = default;
    ReducedMask(QImage plane, int width, int height);

    bool isNull() const { return m_plane.isNull(); }
    int width() const { return m_width; }
    int height() const { return m_height; }
    // The reduced grey levels (Format_Grayscale8).
    const QImage &plane() const { return m_plane; }
    // The mask at the size it stands for, as a grey 32-bit picture.
    QImage toPicture() const;

private:
    QImage m_plane;
    int m_width = 0;
    int m_height = 0;
};

// Raised inside a tone-mapping run whose cancel flag was set; the run leaves nothing behind.
class ToneMappingCancelled : public std::exception
{
public:
    const char *what() const noexcept override { return "tone mapping cancelled"; }
};

// One tone-mapping context: the blur size of the picture being tone-mapped and the cached tone
// mask. The preview and each full render use their own context, so a preview rebuilt during a save
// cannot change what the save writes. A context is used by one thread at a time.
//
// Strength runs from 0 to 3 through three treatments, each blended with the one before:
// 0 to 1 the picture soft-lit by its tone mask (a heavily blurred, inverted grey copy), 1 to 2 a
// soft-light stage that lifts the deepest shadows and holds the brightest highlights, 2 to 3 a
// local fusion of a darkened and a brightened copy.
class ToneMapping
{
public:
    // The three stages a preview keeps: p (0 to 1), q (1 to 2) and r (2 to 3).
    struct Stages
    {
        QImage p, q, r;
    };

    // Called at every progress step of a final render (2, 5 or 6 of them by Strength).
    void setProgressStep(std::function<void()> step) { m_step = std::move(step); }
    // Checked at every progress step and between passes; when set, the run raises
    // ToneMappingCancelled.
    void setCancelFlag(const std::atomic<bool> *flag) { m_cancel = flag; }

    // The blur size of the picture being tone-mapped; PostProcess sets it from the picture's width.
    float actualBlurSize() const { return m_actualBlurSize; }
    void setActualBlurSize(float size) { m_actualBlurSize = size; }
    const ReducedMask &mask() const { return m_mask; }
    void clearMask() { m_mask = ReducedMask(); }

    // The full render: pic tone-mapped at a strength from 0 to 3, computing only what the strength
    // needs, with a progress step at each of the finalSteps(strength) stages. firstImageWidth is
    // the width of the first exposure, which sets the blur size (800 at full resolution, in
    // proportion below). A strength that is not a number is taken as 0, and one beyond the scale
    // as its end. A null pic gives a null picture and changes nothing. The pixels of pic are reused
    // for the result when the caller hands over the only reference.
    QImage PostProcess(QImage pic, double strength, int firstImageWidth);

    // The three stages a preview blends between, each at full opacity; null stages for a null pic.
    // Reports no progress.
    Stages PreviewStages(QImage pic, int firstImageWidth);

    // The tone mask of pic for a blur size: its grey levels blurred by about size pixels, inverted.
    ReducedMask makeMask(const QImage &pic, float size) const;

    // A new 32-bit opaque picture of pic's size whose levels strictly closer than range to centre
    // are kept and all others are replacement.
    static QImage ClipColors(const QImage &pic, int centre, int range, int replacement);

    // Soft light with white where the levels below `level` are (lifting the deepest shadows) and,
    // with secondPass, soft light with black where the levels above 255 - level are (holding the
    // brightest highlights). The masks are blurred by a third of the blur size.
    QImage SoftLightIT(QImage pic, int level, bool secondPass) const;

    // The strongest stage: a local fusion of the dark and bright curve copies of pic, vivified by a
    // colour-dodge self-blend, with its luminance pulled back outside the deep shadows, highlights
    // restored from overlay and a final shadow lift.
    QImage OverProcessed(const QImage &pic, const QImage &overlay) const;

    // The progress steps a final render issues at a strength: 2 up to 1, 5 up to 2, 6 above.
    static int finalSteps(double strength);
    // The strength a render and a preview use for the one asked: on the scale from 0 to 3, 0 for
    // one that is not a number.
    static double effectiveStrength(double strength);

    // The darkening curve (dark copy) and the brightening curve (bright copy) of OverProcessed.
    static const effects::LevelMap &darkCurve();
    static const effects::LevelMap &brightCurve();

private:
    void step() const;
    void checkCancel() const;
    // pic as 32-bit, the blur size set from its width and the tone mask made when there is none of
    // its size.
    void prepare(QImage &pic, int firstImageWidth);
    // The tone mask of pic's brightened copy: the fusion mask of OverProcessed.
    ReducedMask fusionMask(const QImage &pic) const;
    // OverProcessed of a 32-bit pic with an overlay of its size and its fusion mask.
    QImage overProcessed(const QImage &pic, const QImage &overlay, const ReducedMask &fusion) const;

    std::function<void()> m_step;
    const std::atomic<bool> *m_cancel = nullptr;
    float m_actualBlurSize = 0.0f;
    ReducedMask m_mask;
};
