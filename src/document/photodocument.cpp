/*
 * Keeps the list model's rows and the fusion engine's exposures in the same order. append adds to
 * the engine first and makes a row only if the engine accepts the photo. Removals run through
 * removeIndexes and reset empties both lists. Every change to the photo set ends in bump(), which
 * raises the revision and emits changed. The file also builds the document name, the info line,
 * and thumbnail sizes.
 */
#include "photodocument.h"

#include "app/constants.h"
#include "engine/photofusionengine.h"
#include "framework/nilcheck.h"
#include "imaging/cgimage.h"

#include <QSize>

#include <algorithm>
#include <cmath>

PhotoDocument::PhotoDocument(QObject *parent)
    : QAbstractListModel(parent)
    , m_engine(new PhotoFusionEngine(this))
{}

PhotoDocument::~PhotoDocument() = default;

int PhotoDocument::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent has no children.
    return parent.isValid() ? 0 : count();
}

QVariant PhotoDocument::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= count())
        return {};
    const Row &row = m_rows[size_t(index.row())];
    switch (role) {
    case LocationRole:
        return row.location;
    case Qt::DisplayRole:
    case NameRole:
        return row.name;
    case Qt::ToolTipRole:
        return row.name;
    case ThumbnailRole:
        // A row without a thumbnail gives a null QImage.
        return row.thumbnail ? row.thumbnail->PictureValue() : QImage();
    default:
        return {};
    }
}

bool PhotoDocument::removeRows(int row, int rowCount, const QModelIndex &parent)
{
    // Rejects ranges that overrun: with count 3, row 2 and rowCount 2 reach 4 > 3, so it returns
    // false. Valid rows go through removeIndexes so their exposures go too.
    if (parent.isValid() || row < 0 || rowCount <= 0 || row + rowCount > count())
        return false;
    QList<int> rows;
    for (int i = row; i < row + rowCount; ++i)
        rows << i;
    removeIndexes(rows);
    return true;
}

bool PhotoDocument::append(const std::shared_ptr<CGImage> &image,
                           const std::shared_ptr<CGImage> &thumbnail, const QString &location,
                           const QString &name)
{
    // A refused photo leaves the rows, the aligned flag and the revision as they were.
    if (!m_engine->Add(image))
        return false;
    m_aligned = false;
    beginInsertRows(QModelIndex(), count(), count());
    m_rows.push_back({location, name, thumbnail});
    endInsertRows();
    bump();
    return true;
}

void PhotoDocument::removeIndexes(QList<int> rows)
{
    // Sorting and removing duplicates, then working from the highest row down, keeps each removal
    // from shifting rows still to come. For example, [1,3,1] becomes [1,3], and row 3 is removed
    // before row 1.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    bool removed = false;
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        const int row = *it;
        if (row < 0 || row >= count())
            continue;
        // The exposure and the row are removed at the same index, so both lists stay aligned.
        m_engine->Remove(row);
        beginRemoveRows(QModelIndex(), row, row);
        m_rows.erase(m_rows.begin() + row);
        endRemoveRows();
        removed = true;
    }
    // One bump for the whole call, and none when every index was out of range.
    if (removed)
        bump();
}

void PhotoDocument::reset()
{
    m_aligned = false;
    beginResetModel();
    m_rows.clear();
    endResetModel();
    m_engine->DeleteAllImages();
    bump();
}

void PhotoDocument::setAlignedImages(bool aligned)
{
    // An unchanged flag emits nothing; the revision is not raised, because the photo set did not
    // change.
    if (m_aligned == aligned)
        return;
    m_aligned = aligned;
    emit changed();
}

QString PhotoDocument::location(int row) const
{
    return row >= 0 && row < count() ? m_rows[size_t(row)].location : QString();
}

QString PhotoDocument::name(int row) const
{
    return row >= 0 && row < count() ? m_rows[size_t(row)].name : QString();
}

std::shared_ptr<CGImage> PhotoDocument::thumbnail(int row) const
{
    return row >= 0 && row < count() ? m_rows[size_t(row)].thumbnail : nullptr;
}

void PhotoDocument::touch()
{
    bump();
}

void PhotoDocument::bump()
{
    ++m_revision;
    emit changed();
}

QString PhotoDocument::MakeFileName() const
{
    QString result;
    for (const Row &row : m_rows) {
        QString base = row.name;
        if (const qsizetype dot = base.lastIndexOf(QLatin1Char('.')); dot >= 0)
            base.truncate(dot);
        bool firstOfRow = true;
        // Words are checked by substring against the whole result so far. For example, "Beach
        // sunset.jpg" then "Beach noon.jpg" gives " Beach sunset", then skips "Beach", adds ",
        // noon", and trims to "Beach sunset, noon".
        for (const QString &word : base.split(QLatin1Char(' '))) {
            // An empty field (two blanks in a row) adds nothing but a blank.
            if (word.isEmpty() || result.contains(word, Qt::CaseInsensitive))
                continue;
            if (firstOfRow && !result.isEmpty())
                result += QLatin1Char(',');
            firstOfRow = false;
            result += QLatin1Char(' ') + word;
        }
    }
    return result.trimmed();
}

QString PhotoDocument::infoText() const
{
    // A negative count gives empty text.
    if (m_engine->Count() < 0)
        return QString();
    const QString prefix =
        m_engine->Count() != 0 ? QStringLiteral("HDR, ") : constants::pseudoHdrfromASingleImage();
    const qint64 width = m_engine->Width();
    const qint64 height = m_engine->Height();
    // The multiplication is done in qint64 so large sizes do not overflow int; 3888 x 2592 gives
    // 10,077,696, shown as "10.1".
    const double megapixels = double(width * height) / 1000000.0;
    return prefix + QString::number(megapixels, 'f', 1) + QStringLiteral(" Megapixel (") +
           QString::number(width) + QStringLiteral(" x ") + QString::number(height) +
           QLatin1Char(')');
}

QSize PhotoDocument::thumbnailSize(int imageWidth, int imageHeight, int width, int height)
{
    if (imageWidth <= 0 || imageHeight <= 0)
        return {};
    // Fits to the width first and switches to the height if the result is too tall. 4000 x 1000 in
    // 128 x 100 gives scale 0.032 and 128 x 32. For 1000 x 4000, the height would reach 512, so
    // the scale becomes 0.025 and the size 25 x 100.
    double scale = double(width) / imageWidth;
    if (height < scale * imageHeight)
        scale = double(height) / imageHeight;
    // A very long photo would get a side of 0 pixels, which no bitmap can have.
    const int w = std::max(1, int(std::trunc(imageWidth * scale)));
    const int h = std::max(1, int(std::trunc(scale * imageHeight)));
    return {w, h};
}

std::shared_ptr<CGImage> PhotoDocument::MakeThumbnail(const std::shared_ptr<CGImage> &image,
                                                      int width, int height)
{
    const CGImage &photo = checked(image);
    const QSize size = thumbnailSize(photo.Width(), photo.Height(), width, height);
    // An image with a non-positive side gives no thumbnail.
    if (size.isEmpty())
        return nullptr;
    return photo.setSize(size.width(), size.height(), -1);
}
