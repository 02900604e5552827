/*
 * Checks the three file-type lists: each builds its rows in a fixed order with the expected name,
 * extensions, Mac type and creator. Each row registers with FileTypeRegistry, whose history()
 * records registrations in order and whose registered() is checked after rows are replaced. The
 * tests also cover how building a list again replaces its rows, how save and open filters are
 * drawn from the lists, how FileType values join with `+`, and how a FileType registers on first
 * use as text and withdraws when a field changes.
 */
#include "imaging/filetype.h"
#include "imaging/imagefilters.h"
#include "imaging/imagesreadablemac.h"
#include "imaging/imageswritablemac.h"
#include "imaging/zorezudazusupportedfiles.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The four expected fields of one row, in the order describe() joins them.
struct Row
{
    const char *name, *extensions, *macType, *macCreator;
};

// Builds the lists in the order their rows are expected in the registry history: the drop list,
// then the readable list, then the writable list.
void initialiseLists()
{
    zoreZudazuSupportedFiles::_Initialize();
    ImagesReadableMac::_Initialize();
    ImagesWritableMac::_Initialize();
}

// Joins an entry's fields with '|' so one comparison checks a whole row and a mismatch prints
// every field.
QString describe(const FileTypeRegistry::Entry &e)
{
    return e.name + QLatin1Char('|') + e.extensions + QLatin1Char('|') + e.macType +
           QLatin1Char('|') + e.macCreator;
}

// The same '|' text built from an expected row, so both sides of a comparison come out in one
// format.
QString describe(const Row &r)
{
    return QString::fromUtf8(r.name) + QLatin1Char('|') + QString::fromUtf8(r.extensions) +
           QLatin1Char('|') + QString::fromUtf8(r.macType) + QLatin1Char('|') +
           QString::fromUtf8(r.macCreator);
}

// 29 rows. ".pic" is listed for both PICT and Radiance, which the open-filter test relies on.
const Row kDropList[] = {
    {"image/jpeg", ".jfif;.jpe;.jpeg;.jpg", "JPEG", "prvw"},
    {"image/png", ".png", "PNGf", "ogle"},
    {"application/pdf", ".pdf", "PDF ", "prvw"},
    {"image/gif", ".gif", "GIFf", "prvw"},
    {"image/jpeg2000", ".jp2", "jp2 ", "ogle"},
    {"image/pict", ".pict;.pic;.pct", "PICT", "ttxt"},
    {"image/tiff", ".jfx;.tif;.tiff", "TIFF", "????"},
    {"image/x-bmp", ".bmp;.dib", "BMPf", "ogle"},
    {"image/x-fits", ".fit", "FITS", "GKON"},
    {"image/x-macpaint", ".pntg;.pnt;.mac", "PNTG", "ogle"},
    {"image/x-pbm", ".pbm", "PPGM", "GKON"},
    {"image/x-pgm", ".pgm", "PPGM", "GKON"},
    {"image/x-ppm", ".ppm", "PPGM", "GKON"},
    {"image/x-quicktime", ".qtif;.qti", "qtif", "ogle"},
    {"image/x-sgi", ".sgi;.rgb", ".SGI", "ogle"},
    {"image/x-targa", ".targa;.tga", "TPIC", "ogle"},
    {"OpenEXR image", ".exr", "", ""},
    {"Adobe Digital Negative", ".dng", "", ""},
    {"Nikon RAW Format", ".nef;.nrw", "", ""},
    {"Olympus raw image", ".orf", "", ""},
    {"Panasonic raw 2 image", ".rw2", "", ""},
    {"Pentax raw image", ".pef", "", ""},
    {"Samsung raw image", ".srw", "", ""},
    {"Sony ARW raw image", ".arw", "", ""},
    {"Sony SR2 raw image", ".sr2", "", ""},
    {"Apple icon image", ".icns", "", ""},
    {"Windows icon image", ".ico", "", ""},
    {"Adobe Photoshop document", ".psd", "", ""},
    {"Radiance", ".hdr;.pic", "RHDR", "8BIM"},
};

// 8 rows, their extensions without dots; "Radience" is checked as spelled, separately from the
// drop list's "Radiance".
const Row kReadable[] = {
    {"Raw Images", "dng;cr2;crw;orf;nef;srf;mrw;raf;dcr", "", ""},
    {"Radience", "hdr", "", ""},
    {"FlashPix", "fpx;fpix", "", ""},
    {"Encapsulated PostScript", "eps", "", ""},
    {"MacPaint", "pnt;pntg;mac", "PNTG", ""},
    {"xBitmap Image", "xbm", "", ""},
    {"Mac OS X Icon", "icns", "", ""},
    {"Windows Icon", "ico", "", ""},
};

// 12 rows.
const Row kWritable[] = {
    {"JPEG image", "jpg;jpe;jpeg", "JPEG", ""},
    {"JPEG 2000 image", "jp2", "", ""},
    {"Windows bitmap image", "bmp", "", ""},
    {"PNG image", "png", "PNGf", ""},
    {"PDF document", "pdf", "", ""},
    {"Adobe Photoshop document", "psd", "", ""},
    {"GIF Image", "gif", "", ""},
    {"TIFF image", "tif;tiff", "TIFF", ""},
    {"PICT image", "pct;pict;pic", "PICT", ""},
    {"Silicon Graphics image", "sgi", ".SGI", ""},
    {"TGA image", "tga;targa", "TPIC", ""},
    {"ILM OpenEXR", "exr", "", ""},
};

} // namespace

TEST(FileTypeLists, BuildEveryRowInOrderAndRegisterEachOnce)
{
    // Earlier tests in the same process may already have registered types, so only the growth from
    // here is counted.
    const size_t before = FileTypeRegistry::history().size();
    initialiseLists();
    const auto history = FileTypeRegistry::history();
    // 29 + 8 + 12 = 49: one registration for each row.
    ASSERT_EQ(history.size() - before, 29u + 8u + 12u);

    struct List
    {
        const char *title;
        std::vector<std::shared_ptr<FileType>> rows;
        const Row *expected;
        size_t count;
    };
    const List lists[] = {
        {"drop list", zoreZudazuSupportedFiles::rows(), kDropList, std::size(kDropList)},
        {"readable list", ImagesReadableMac::rows(), kReadable, std::size(kReadable)},
        {"writable list", ImagesWritableMac::rows(), kWritable, std::size(kWritable)},
    };
    // Rows register in list order, so the history index runs on across lists: readable row i sits
    // at before + 29 + i.
    size_t registration = before;
    for (const List &list : lists) {
        SCOPED_TRACE(list.title);
        ASSERT_EQ(list.rows.size(), list.count);
        for (size_t i = 0; i < list.count; ++i, ++registration) {
            SCOPED_TRACE(testing::Message() << "row " << i + 1);
            // A null row would crash the dereference below, so it stops the test.
            ASSERT_TRUE(list.rows[i]);
            const FileType &t = *list.rows[i];
            const QString expected = describe(list.expected[i]);
            EXPECT_EQ(t.Name() + QLatin1Char('|') + t.Extensions() + QLatin1Char('|') +
                          t.MacType() + QLatin1Char('|') + t.MacCreator(),
                      expected);
            // The same expected text against the history entry proves each row was registered
            // once, in its build order.
            EXPECT_EQ(describe(history[registration]), expected);
        }
    }
    // The accessors hand back the very object held in the matching field.
    EXPECT_EQ(ImagesWritableMac::Jpeg(), ImagesWritableMac::pJpeg);
    EXPECT_EQ(ImagesWritableMac::TIFF(), ImagesWritableMac::pTIFF);
    EXPECT_EQ(zoreZudazuSupportedFiles::pRadiance->Name(), QStringLiteral("Radiance"));
    EXPECT_EQ(ImagesReadableMac::pRadience->Name(), QStringLiteral("Radience"));
}

TEST(FileTypeLists, InitialisingAgainReplacesTheRows)
{
    initialiseLists();
    // A weak pointer does not keep the old row alive, so expiry shows it was dropped when the list
    // was rebuilt.
    const std::weak_ptr<FileType> first = ImagesWritableMac::pJpeg;
    ImagesWritableMac::_Initialize();
    EXPECT_TRUE(first.expired());
    ASSERT_TRUE(ImagesWritableMac::pJpeg);
    // The old row withdrew its registration; the name is known once, from the new row.
    int jpegRegistrations = 0;
    // Unlike history(), registered() lists only the registrations still standing.
    for (const auto &entry : FileTypeRegistry::registered())
        jpegRegistrations += entry.name == QLatin1String("JPEG image");
    EXPECT_EQ(jpegRegistrations, 1);
}

TEST(FileTypeLists, SaveAndOpenFiltersComeFromTheLists)
{
    initialiseLists();
    // Adding two FileTypes joins their names with ';'.
    EXPECT_EQ(*ImagesWritableMac::Jpeg() + *ImagesWritableMac::TIFF(),
              QStringLiteral("JPEG image;TIFF image"));
    EXPECT_EQ(imaging::saveFilters(),
              (QStringList{QStringLiteral("JPEG image (*.jpg *.jpe *.jpeg)"),
                           QStringLiteral("TIFF image (*.tif *.tiff)")}));
    const QStringList open = imaging::openFilters();
    ASSERT_EQ(open.size(), 2);
    // The drop list's extensions come first, each turned from ".jpg" into "*.jpg" and separated by
    // spaces.
    EXPECT_TRUE(open[0].startsWith(QStringLiteral("Images (*.jfif *.jpe *.jpeg *.jpg *.png ")));
    // Readable-list extensions have no dot yet still come out as "*.cr2".
    EXPECT_TRUE(open[0].contains(QStringLiteral(" *.cr2 ")));
    // PICT and Radiance both list ".pic", yet the filter names it once, so repeated extensions are
    // dropped.
    EXPECT_EQ(open[0].count(QStringLiteral("*.pic ")), 1); // PICT and Radiance share it
    EXPECT_EQ(open[1], QStringLiteral("All files (*)"));
}

TEST(FileType, JoinsCollapseEmptyNames)
{
    FileType a, b, blank;
    a.setName(QStringLiteral("A"));
    b.setName(QStringLiteral("B"));
    struct Case
    {
        QString got, expected;
    };
    // Starting from an empty QString puts ';' before the first name; a blank in the middle adds
    // nothing, while a blank at the end leaves a trailing ';'.
    const Case cases[] = {
        {QString() + a + b, QStringLiteral(";A;B")},
        {a + b, QStringLiteral("A;B")},
        {QString() + a + blank + b, QStringLiteral(";A;B")},
        {QString() + a + b + blank, QStringLiteral(";A;B;")},
        {a + QStringLiteral("x"), QStringLiteral("A;x")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.expected);
}

TEST(FileType, ChangingAFieldWithdrawsTheRegistration)
{
    FileType t;
    t.setName(QStringLiteral("Glarvin test type"));
    t.setExtensions(QStringLiteral("gtt"));
    // Setting fields alone registers nothing.
    EXPECT_FALSE(FileTypeRegistry::find(QStringLiteral("Glarvin test type"), nullptr));
    const size_t before = FileTypeRegistry::history().size();
    t.toString();
    t.toString();
    // The first toString() registers the type; the second finds it registered and adds no history
    // entry.
    EXPECT_EQ(FileTypeRegistry::history().size(), before + 1); // registered once
    FileTypeRegistry::Entry entry;
    // Lookup by name ignores case.
    ASSERT_TRUE(FileTypeRegistry::find(QStringLiteral("glarvin TEST type"), &entry));
    EXPECT_EQ(entry.extensions, QStringLiteral("gtt"));

    t.setExtensions(QStringLiteral("gt2;.gt3"));
    EXPECT_FALSE(FileTypeRegistry::find(QStringLiteral("Glarvin test type"), nullptr));
    // A withdrawn name yields no filter; the leading empty name in the list is skipped as well.
    EXPECT_EQ(FileTypeRegistry::nameFilters(QStringLiteral(";Glarvin test type")), QStringList{});
    // Using the type as text again registers it with the new extensions.
    QString() + t;
    // "gt2" and ".gt3" both become "*." patterns, and the unknown name is left out.
    EXPECT_EQ(FileTypeRegistry::nameFilters(QStringLiteral(";Glarvin test type;unknown")),
              QStringList{QStringLiteral("Glarvin test type (*.gt2 *.gt3)")});
}
