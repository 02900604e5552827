/*
 * Turns the registered file-type rows into dialog name filters: the open side merges the extension
 * patterns of two row lists into one entry, and the save side joins the writable list's JPEG and
 * TIFF rows.
 */
#include "imagefilters.h"

#include "imagesreadablemac.h"
#include "imageswritablemac.h"
#include "zorezudazusupportedfiles.h"

namespace imaging {

QStringList openFilters()
{
    QStringList patterns;
    auto add = [&patterns](const std::vector<std::shared_ptr<FileType>> &rows) {
        for (const auto &row : rows) {
            // A row is null until its list's _Initialize has run, so it is skipped instead of
            // dereferenced.
            if (!row)
                continue;
            for (const QString &pattern : FileTypeRegistry::patterns(row->Extensions()))
                if (!patterns.contains(pattern, Qt::CaseInsensitive))
                    patterns.append(pattern);
        }
    };
    add(zoreZudazuSupportedFiles::rows());
    add(ImagesReadableMac::rows());
    QStringList filters;
    // With no pattern collected, only "All files (*)" is offered.
    if (!patterns.isEmpty())
        filters.append(QStringLiteral("Images (") + patterns.join(QLatin1Char(' ')) +
                       QLatin1Char(')'));
    filters.append(QStringLiteral("All files (*)"));
    return filters;
}

QStringList saveFilters()
{
    const auto jpeg = ImagesWritableMac::Jpeg();
    const auto tiff = ImagesWritableMac::TIFF();
    if (!jpeg || !tiff)
        return {};
    return FileTypeRegistry::nameFilters(*jpeg + *tiff);
}

} // namespace imaging
