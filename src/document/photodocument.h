#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>

#include <memory>
#include <vector>

class CGImage;
class PhotoFusionEngine;

// The photos of one HDR, held twice in one order: as the fusion engine's exposures and as the rows
// of the photo list (row i is exposure i). Each row keeps the photo's location (its file URL, or
// the address a pasted picture came with), its display name and a thumbnail fitting 128 x 100 made
// once when it was added. Every change goes through this class, so the two lists never drift apart:
// the model's removeRows (which other views and the shell's File > New use) removes the exposures
// too.
//
// GUI thread only.
class PhotoDocument : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { LocationRole = Qt::UserRole + 1, NameRole, ThumbnailRole };

    explicit PhotoDocument(QObject *parent = nullptr);
    ~PhotoDocument() override;

    PhotoFusionEngine &engine() const { return *m_engine; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    // Removes the rows and their exposures.
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;

    // Adds the photo to the engine and, when the engine takes it (same pixel size as the first),
    // a row for it; a new photo means the document is no longer aligned. False when the engine
    // refused it (its LastError says why).
    bool append(const std::shared_ptr<CGImage> &image, const std::shared_ptr<CGImage> &thumbnail,
                const QString &location, const QString &name);
    // Removes the rows (any order, duplicates ignored) and their exposures, last to first.
    void removeIndexes(QList<int> rows);
    // Empties the document: not aligned, no rows, no exposures.
    void reset();

    bool alignedImages() const { return m_aligned; }
    void setAlignedImages(bool aligned);

    int count() const { return int(m_rows.size()); }
    QString location(int row) const;
    QString name(int row) const;
    std::shared_ptr<CGImage> thumbnail(int row) const;

    // Changes with every change of the photo set (adding, removing, replacing, resetting): a worker
    // that took a snapshot can tell whether its result still belongs to the document.
    quint64 revision() const { return m_revision; }
    // Counts a replacement of exposures in place (aligned copies).
    void touch();

    // The document's name: the words of the rows' display names (each without its last extension)
    // in order of first appearance, a word left out when the name so far contains it (ignoring
    // case); the words of one photo separated by a blank, those of different photos by ", ".
    QString MakeFileName() const;
    // The line that describes the document: "HDR, 10.1 Megapixel (3888 x 2592)", or with one photo
    // "Pseudo HDR (from a single image), 12.2 Megapixel (4288 x 2848)"; empty without photos.
    QString infoText() const;

    // The image scaled to fit width x height with its aspect ratio, touching the box on at least
    // one side (a small photo is enlarged); each side at least one pixel.
    static std::shared_ptr<CGImage> MakeThumbnail(const std::shared_ptr<CGImage> &image, int width,
                                                  int height);
    // The size MakeThumbnail gives for a photo of imageWidth x imageHeight.
    static QSize thumbnailSize(int imageWidth, int imageHeight, int width, int height);

signals:
    // After every change of the photo set or of the aligned flag.
    void changed();

private:
    struct Row
    {
        QString location;
        QString name;
        std::shared_ptr<CGImage> thumbnail;
    };

    void bump();

    PhotoFusionEngine *m_engine;
    std::vector<Row> m_rows;
    bool m_aligned = false;
    quint64 m_revision = 0;
};
