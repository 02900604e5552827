#pragma once

#include "engine/memoryheadroom.h"
#include "engine/tonemapping.h"

#include "framework/exceptions.h"

#include <QImage>
#include <QObject>

#include <array>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

class CGImage;
class RenderProgress;

// The bracketed exposures of one scene, composited and tone-mapped by one Strength from 0 to 3.
// Five cached preview stages make a Strength change cost one blend; the full-resolution picture is
// rendered on a worker thread and delivered by ProcessingComplete.
//
// Every public function runs on the thread that owns the engine (the GUI thread). The full render
// works on a snapshot of the images and its own tone-mapping context, so nothing the preview or the
// image list does while it runs can change what it delivers.
class PhotoFusionEngine : public QObject
{
    Q_OBJECT
public:
    // Result codes in LastError.
    static constexpr qint32 kNoError = 0;
    static constexpr qint32 kSizeMismatch = -3000;
    static constexpr qint32 kNoImages = -3001;

    explicit PhotoFusionEngine(QObject *parent = nullptr);
    // Stops a running render (it delivers nothing) and waits for its thread.
    ~PhotoFusionEngine() override;

    // Result of the last Add or CreatePreview.
    qint32 LastError = kNoError;

    // Read and written as is: no clamping, and the caches keep their content.
    float Strength() const { return mStrength; }
    void setStrength(float strength) { mStrength = strength; }

    // Appends an exposure. False with LastError -3000 when it is not the size of the first one
    // (the first is never tested); false with LastError 0 when it holds no image. Clears the tone
    // mask on success; the preview stages stay. NilObjectException for a nil image.
    bool Add(const std::shared_ptr<CGImage> &image);
    // Removes the exposure at index (from 0); the last one gone clears every preview stage. Always
    // clears the tone mask. OutOfBoundsException for an index out of range.
    void Remove(qint32 index);
    // The highest index in use: the number of exposures less one (-1 when empty).
    qint32 Count() const;
    // OutOfBoundsException for an index out of range.
    std::shared_ptr<CGImage> Item(qint32 index) const;
    // Replaces the exposure at index without a size test (aligned copies go in this way). The tone
    // mask is cleared: it was made from the old exposures. OutOfBoundsException out of range,
    // NilObjectException for a nil image (the exposure stays).
    void setItem(qint32 index, const std::shared_ptr<CGImage> &image);
    // Removes every exposure, then clears the preview stages and the tone mask.
    void DeleteAllImages();
    // Of the first exposure; OutOfBoundsException when there is none.
    qint32 Width() const;
    qint32 Height() const;
    qint32 Orientation() const;

    // Builds the preview stages for the exposures fitted into maxWidth x maxHeight (enlarged when
    // smaller). LastError -3001 and nothing built without exposures; a box of zero or negative size
    // builds nothing. Preview-size copies of the exposures are kept for the next rebuild.
    void CreatePreview(qint32 maxWidth, qint32 maxHeight);
    // A new picture for the current Strength blended from two stages (0-1 below 1, 1-2 up to 2,
    // 2-3 above); null before the first CreatePreview or after the stages were cleared.
    QImage Preview() const;
    // Preview stage 0 to 4 (4 is never built); null when not built.
    QImage previewStage(int index) const;
    // The cached tone mask of the preview size (null when cleared).
    const ReducedMask &toneMask() const { return m_previewToneMapping.mask(); }

    // Starts the full render on the worker thread and returns at once: "Processing..." with 2, 5
    // or 6 steps by Strength to the installed RenderProgress, one "Tone Mapping..." step per stage,
    // then ProcessingComplete, or ProcessingFailed. Ignored while a render runs. Without a receiver
    // of ProcessingComplete nothing is rendered and the progress is closed again. A render that
    // would need more memory than this process can take (renderMemory, with what the receiver
    // holds beside the picture while it takes it, in bytes a pixel, less the pool's blocks it
    // reuses, against availableMemory) is not started: ProcessingFailed says how much each is, and
    // whether the machine or the process's memory limit is short. Nor is one that would need more
    // address space than an address-space limit leaves (the same figure with what the receiver
    // maps beside the picture, files it reads by mapping them included).
    void Process(double receiverBytesPerPixel = 0.0, double receiverAddressBytesPerPixel = 0.0);
    // The most memory a full render of width x height at a Strength and the receiver's work on its
    // picture add to the exposures they read, in bytes, with a margin. pooledPictures: freed
    // blocks of the picture's size the picture pool holds (effects::pooledPictures), which the
    // render's pictures reuse.
    static qint64 renderMemory(qint32 width, qint32 height, double strength,
                               double receiverBytesPerPixel = 0.0, int pooledPictures = 0);
    // What this process can still take without swapping or being killed by its memory limit
    // (memoryheadroom.h), and whether a memory group's limit is what bounds it.
    static memoryheadroom::Headroom availableMemory();
    // Reads availableMemory's figures below root instead of "/" (tests); empty restores "/".
    static void setSystemRootForTesting(const QString &root);
    bool isProcessing() const { return m_running.load(); }
    // Stops a running render (nothing is delivered) and waits for its thread.
    void Kill();

    // The text of every tone-mapping step of a full render: "Tone Mapping...".
    static QString kToneMapping(const QString &language = QString());

signals:
    // The full-resolution tone-mapped picture, on the engine's thread. The receiver closes the
    // progress display.
    void ProcessingComplete(const QImage &result);
    // The render failed (out of memory, a failing stage); on the engine's thread, through a direct
    // call. The receiver closes the progress display and reports. Without a receiver the engine
    // closes it itself and hands the error to the unhandled-exception report.
    void ProcessingFailed(const RuntimeException &error);

protected:
    // The exposures composited into a new picture of width x height: the first at full opacity,
    // each later one at 50 % over the result, honouring alpha. Null for an empty list.
    QImage Combine(const std::vector<std::shared_ptr<CGImage>> &images, qint32 width,
                   qint32 height);

private:
    void checkIndex(qint32 index) const;
    void clearStages();
    QImage previewSource(const std::shared_ptr<CGImage> &image, int width, int height);
    void render(std::vector<QImage> pictures, double strength,
                std::shared_ptr<RenderProgress> reporter, QString stepText, quint64 generation);
    // The refusal of a render at this Strength that does not fit in the memory or the address
    // space left (Process); empty when it fits.
    QString memoryRefusal(double strength, double receiverBytesPerPixel,
                          double receiverAddressBytesPerPixel) const;
    void deliverFailure(std::exception_ptr error);
    // Delivers failure from the event loop, after the caller of Process has returned, as a render
    // that fails does; dropped when another render starts or a kill comes first.
    void failLater(const RuntimeException &failure);

    struct PreviewSource
    {
        std::shared_ptr<CGImage> image;
        QImage scaled;
    };

    std::vector<std::shared_ptr<CGImage>> Image;
    std::array<QImage, 5> iPreview;
    float mStrength = 1.0f;
    // The preview's own tone-mapping context; its mask is the cached tone mask.
    ToneMapping m_previewToneMapping;
    std::vector<PreviewSource> m_previewSources;

    std::thread m_worker;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_cancel{false};
    // Counts renders started and kills (engine's thread only): a delivery still queued when its
    // render was killed, or of an older render, is dropped.
    quint64 m_generation = 0;
};

Q_DECLARE_METATYPE(RuntimeException)
