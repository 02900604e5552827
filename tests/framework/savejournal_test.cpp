/*
 * Tests the save journal and atomic file replacement. A save fills a hidden temporary file named
 * after its target and records it in a per-process journal in a private folder.
 * writeFileAtomically replaces the target only when the fill succeeds.
 * SaveJournal::removeLeftovers reads journals of processes no longer running and deletes a listed
 * temporary file only when the entry is still open, absolute, fits the temporary-name pattern, and
 * names a plain regular file of the user. Anything else is reported as refused. JournalFolderKept
 * restores the process-wide journal folder that several tests change.
 */
#include "framework/atomicfile.h"
#include "framework/savejournal.h"

#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using framework::SaveJournal;

namespace {

// This returns a marker instead of empty bytes when the open fails, so an unreadable file never
// compares equal to an empty one.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// A failed ASSERT returns only from this helper; the calling test goes on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// Every name in a folder (hidden ones too) with its bytes, or "->target" for a link, "/" for a
// folder: what a clean-up must leave untouched.
std::map<QString, QByteArray> snapshot(const QString &folder)
{
    // std::map keeps names sorted, so two snapshots compare equal whatever order the listing came
    // in.
    std::map<QString, QByteArray> entries;
    const QFileInfoList infos = QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                           QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &info : infos) {
        // Links are tested before isDir because QFileInfo follows links there. Otherwise a link to
        // a folder would be recorded as the folder.
        if (info.isSymLink())
            entries[info.fileName()] = "->" + QFile::encodeName(info.symLinkTarget());
        else if (info.isDir())
            entries[info.fileName()] = "/";
        else
            entries[info.fileName()] = readAll(info.filePath());
    }
    return entries;
}

// Keeps the process's journal folder as it was, whatever the test sets.
class JournalFolderKept
{
public:
    ~JournalFolderKept() { SaveJournal::setFolder(m_before); }

private:
    // The folder is captured when the guard is built, before the test calls setFolder. The
    // destructor puts it back even when an ASSERT ends the test early.
    QString m_before = SaveJournal::folder();
};

using SaveJournalTest = testenv::TempHomeTest;

} // namespace

TEST(SaveJournalNames, TemporaryNamesFitTheFileSystemAndAreRecognised)
{
    // The target already fills the 255-byte limit checked below, so the added prefix and suffix
    // force temporaryName to shorten it.
    const QByteArray longAscii(255, 'a');
    // 127 two-byte letters: a cut at an odd byte would split one.
    QByteArray longUtf8;
    for (int i = 0; i < 127; ++i)
        longUtf8 += "\xC3\xA9";
    const QTemporaryDir dir;
    for (const QByteArray &target : {QByteArray("photo.jpg"),
                                     longAscii,
                                     longUtf8,
                                     QByteArray(".hidden"),
                                     QByteArray("a b\nc.tif")}) {
        SCOPED_TRACE(target.left(20).toStdString());
        const QByteArray name = SaveJournal::temporaryName(target);
        EXPECT_LE(name.size(), 255);
        EXPECT_TRUE(SaveJournal::isTemporaryName(name)) << name.toStdString();
        // Converting to QString and back changes the bytes if the cut left half of a two-byte
        // sequence.
        EXPECT_TRUE(QString::fromUtf8(name).toUtf8() == name) << "a character was cut";
        // Two calls for the same target give different names, so a name is not fixed by the target
        // alone.
        EXPECT_NE(name, SaveJournal::temporaryName(target));
        // The file system takes it.
        const QByteArray path = QFile::encodeName(dir.path()) + '/' + name;
        // O_EXCL fails if the name already exists, so success shows that a fresh file with this
        // length and these characters is accepted.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        EXPECT_GE(fd, 0) << qPrintable(qt_error_string(errno));
        if (fd >= 0)
            ::close(fd);
    }
    // These near misses show what the pattern needs. It needs a leading dot, a target part and the
    // .partial suffix at the very end. The tag must be eight characters; seven fail, and so does a
    // tag ending in '!'.
    for (const char *other : {"photo.jpg",
                              ".photo.jpg",
                              ".photo.jpg.glarvin-ABCDEFG.partial",
                              ".photo.jpg.glarvin-ABCDEFG!.partial",
                              ".glarvin-ABCDEFGH.partial",
                              "photo.jpg.glarvin-ABCDEFGH.partial",
                              ".photo.jpg.glarvin-ABCDEFGH.partial.jpg"}) {
        SCOPED_TRACE(other);
        EXPECT_FALSE(SaveJournal::isTemporaryName(other));
    }
}

TEST_F(SaveJournalTest, CleanupRemovesOnlyWhatAJournalOfAnEndedProcessRightlyNames)
{
    const QString photos = home().path() + QStringLiteral("/photos");
    const QString journals = home().path() + QStringLiteral("/journals");
    QDir().mkpath(photos + QStringLiteral("/sub"));
    QDir().mkpath(journals);
    const QString temp = photos + QStringLiteral("/.hdr.jpg.glarvin-Ab3dE9xQ.partial");
    auto at = [&](const char *name) {
        return photos + QLatin1Char('/') + QLatin1String(name);
    };

    struct Case
    {
        const char *what;
        std::function<void()> make; // what lies in the photos folder
        QByteArray journal;         // the journal's text (%1 = the photos folder)
        bool removed;               // the temporary file is gone afterwards
        // refused means exactly one refusal besides the linked journal's is expected.
        bool refused;
    };
    const auto plainTemp = [&] {
        writeFile(temp, "half a photo");
    };
    // A '+' line opens an entry and a matching '-' line closes it; only entries still open are
    // removed. A last line with no newline is ignored, since the path in it may be cut short.
    const Case cases[] = {
        {"a listed leftover", plainTemp, "+%1/.hdr.jpg.glarvin-Ab3dE9xQ.partial\n", true, false},
        {"a save that ended",
         plainTemp,
         "+%1/.hdr.jpg.glarvin-Ab3dE9xQ.partial\n-%1/.hdr.jpg.glarvin-Ab3dE9xQ.partial\n",
         false,
         false},
        {"a line cut short by the kill",
         plainTemp,
         "+%1/.hdr.jpg.glarvin-Ab3dE9xQ.partial",
         false,
         false},
        {"an entry naming the photo itself",
         [&] { writeFile(at("hdr.jpg"), "the photo"); },
         "+%1/hdr.jpg\n",
         false,
         true},
        {"a relative path", plainTemp, "+.hdr.jpg.glarvin-Ab3dE9xQ.partial\n", false, true},
        {"a path through ..",
         plainTemp,
         "+%1/sub/../.hdr.jpg.glarvin-Ab3dE9xQ.partial\n",
         false,
         true},
        {"a symbolic link with the pattern's name",
         [&] {
             // The link points at the real photo. Deleting through it would be wrong, so it is
             // refused and both names stay.
             writeFile(at("hdr.jpg"), "the photo");
             QFile::link(at("hdr.jpg"), temp);
         },
         "+%1/.hdr.jpg.glarvin-Ab3dE9xQ.partial\n",
         false,
         true},
        {"a folder with the pattern's name",
         [&] { QDir().mkpath(temp); },
         "+%1/.hdr.jpg.glarvin-Ab3dE9xQ.partial\n",
         false,
         true},
        {"a second link to the user's photo",
         [&] {
             // ::link gives the photo's file a second name in the temporary pattern. Removing that
             // name would look harmless but would drop a link to the user's photo.
             writeFile(at("hdr.jpg"), "the photo");
             QFile::remove(temp);
             ASSERT_EQ(::link(QFile::encodeName(at("hdr.jpg")).constData(),
                              QFile::encodeName(temp).constData()),
                       0);
         },
         "+%1/.hdr.jpg.glarvin-Ab3dE9xQ.partial\n",
         false,
         true},
        {"a file of another user",
         [&] {
             plainTemp();
             // Only root can give the file to another owner. As an ordinary user the chown is
             // skipped and the tester's own file is removed, which is why removed and refused
             // depend on geteuid.
             if (::geteuid() == 0) {
                 ASSERT_EQ(::chown(QFile::encodeName(temp).constData(), 65534, 65534), 0);
             }
         },
         "+%1/.hdr.jpg.glarvin-Ab3dE9xQ.partial\n",
         ::geteuid() != 0,
         ::geteuid() == 0},
        {"a listed file that never came to be",
         [] {},
         "+%1/.hdr.jpg.glarvin-Ab3dE9xQ.partial\n",
         false,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an emptied photos folder holding one unrelated neighbour, which
        // must survive.
        QDir(photos).removeRecursively();
        QDir().mkpath(photos + QStringLiteral("/sub"));
        writeFile(at("other.jpg"), "a neighbour");
        c.make();
        // %1 becomes the encoded photos path, so the journal's entries are absolute unless a case
        // leaves it out on purpose.
        writeFile(journals + QStringLiteral("/4242-QwErTy12.journal"),
                  QByteArray(c.journal).replace("%1", QFile::encodeName(photos)));
        // Not journals: never read nor removed.
        writeFile(journals + QStringLiteral("/notes.txt"), "+" + QFile::encodeName(temp) + "\n");
        // A symbolic link named like a journal and pointing at a photo must be refused and left in
        // place.
        QFile::link(at("other.jpg"), journals + QStringLiteral("/77-AAAAAAAA.journal"));
        // The snapshot is taken after the case's files exist. The later comparison then shows that
        // nothing but the temporary file was touched.
        std::map<QString, QByteArray> expected = snapshot(photos);
        if (c.removed)
            expected.erase(QFileInfo(temp).fileName());

        const SaveJournal::Cleanup cleanup = SaveJournal::removeLeftovers(journals);

        EXPECT_EQ(snapshot(photos), expected);
        EXPECT_EQ(cleanup.removed, c.removed ? QStringList{temp} : QStringList{});
        // The linked journal is refused too, and said so.
        QStringList refusals = cleanup.refused;
        // removeAll returns 1 only if the link's refusal was reported exactly once; what remains
        // must be the case's own refusal, if any.
        EXPECT_EQ(
            refusals.removeAll(journals + QStringLiteral("/77-AAAAAAAA.journal: a symbolic link")),
            1);
        EXPECT_EQ(refusals.size(), c.refused ? 1 : 0) << refusals.join(", ").toStdString();
        // The processed journal is deleted in every case, refused or not, while notes.txt and the
        // link stay.
        const QStringList left = QDir(journals).entryList(QDir::AllEntries | QDir::System |
                                                          QDir::Hidden | QDir::NoDotAndDotDot);
        EXPECT_EQ(left, (QStringList{"77-AAAAAAAA.journal", "notes.txt"}))
            << "the journal is cleared";
        // The link is removed so the next case can create it again, since QFile::link fails when
        // the name exists.
        QFile::remove(journals + QStringLiteral("/77-AAAAAAAA.journal"));
    }
}

TEST_F(SaveJournalTest, APipeNamedLikeAJournalIsRefusedWithoutBlockingTheStart)
{
    const QString journals = home().path() + QStringLiteral("/journals");
    QDir().mkpath(journals);
    const QString pipe = journals + QStringLiteral("/4242-QwErTy12.journal");
    // Opening a FIFO for reading blocks until a writer appears, so removeLeftovers must handle it
    // without blocking.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    SaveJournal::Cleanup cleanup;
    EXPECT_TRUE(testenv::endsWithin(5000, pipe, [&] {
        cleanup = SaveJournal::removeLeftovers(journals);
    })) << "the start blocked on the pipe";
    EXPECT_EQ(cleanup.refused, QStringList{pipe + QStringLiteral(": not a regular file")});
    // The pipe is refused but not deleted.
    EXPECT_TRUE(QFileInfo::exists(pipe));
}

TEST_F(SaveJournalTest, AJournalOfARunningProcessIsLeftAlone)
{
    JournalFolderKept kept;
    const QString journals = home().path() + QStringLiteral("/journals");
    const QString temp = home().path() + QStringLiteral("/.a.jpg.glarvin-Ab3dE9xQ.partial");
    // Setting the folder makes this process keep its own journal there.
    SaveJournal::setFolder(journals);
    {
        // The Entry lists the temporary file in this process's journal while it lives. The file is
        // written afterwards, as a save would.
        SaveJournal::Entry entry(QFile::encodeName(temp));
        writeFile(temp, "being written");
        // No group or other permission flag may be set on the journal folder.
        EXPECT_EQ(QFileInfo(journals).permissions() & 0x0077, 0) << "the folder is private";

        // This process holds its journal: it is running.
        const SaveJournal::Cleanup cleanup = SaveJournal::removeLeftovers(journals);
        EXPECT_TRUE(cleanup.removed.isEmpty());
        EXPECT_TRUE(QFileInfo::exists(temp));
        // The running process's journal is kept: exactly one file remains.
        EXPECT_EQ(QDir(journals).entryList(QDir::Files).size(), 1);
    }
    // Done with the folder: the journal goes with it, and the next clean-up finds nothing.
    SaveJournal::setFolder(QString());
    // Clearing the folder deleted this process's journal.
    EXPECT_TRUE(QDir(journals).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(SaveJournal::removeLeftovers(journals).removed.isEmpty());
    // With no journal left to list it, the temporary file is not touched.
    EXPECT_TRUE(QFileInfo::exists(temp));
}

TEST_F(SaveJournalTest, AReplacedFileKeepsItsPermissionsAndLinksAndIsNeverWrittenInPlace)
{
    JournalFolderKept kept;
    SaveJournal::setFolder(home().path() + QStringLiteral("/journals"));
    const QString folder = home().path() + QStringLiteral("/photos");
    QDir().mkpath(folder);
    const QString target = folder + QStringLiteral("/hdr.jpg");
    const QString link = folder + QStringLiteral("/latest.jpg");

    struct Case
    {
        const char *what;
        mode_t before; // 0: no file yet
        bool throughLink;
    };
    const Case cases[] = {
        {"a new file", 0, false},
        {"a private file", 0600, false},
        {"a shared file", 0644, false},
        {"a read-only file", 0440, false},
        {"a file saved through a link to it", 0640, true},
    };
    // umask can only be read by setting it, so the old value is put straight back.
    const mode_t umask = ::umask(027);
    ::umask(umask);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(target);
        QFile::remove(link);
        int oldFd = -1;
        if (c.before) {
            writeFile(target, "the old photo");
            ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), c.before), 0);
            // Opened before the save, this descriptor refers to the old file whatever later
            // happens to the name.
            oldFd = ::open(QFile::encodeName(target).constData(), O_RDONLY);
        }
        // A relative link in the same folder. Saving through it must write hdr.jpg and keep
        // latest.jpg a link.
        if (c.throughLink)
            QFile::link(QStringLiteral("hdr.jpg"), link);

        const framework::Status written =
            framework::writeFileAtomically(c.throughLink ? link : target, "the new photo");
        ASSERT_TRUE(written) << written.cause().toStdString();

        EXPECT_EQ(readAll(target), QByteArray("the new photo"));
        // Only the target, and the link when there is one, remain; no temporary file is left in
        // the folder.
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                         QDir::NoDotAndDotDot),
                  c.throughLink ? QStringList({"hdr.jpg", "latest.jpg"}) : QStringList{"hdr.jpg"});
        if (c.throughLink) {
            EXPECT_TRUE(QFileInfo(link).isSymLink());
        }
        struct stat info;
        ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &info), 0);
        // An existing file keeps its mode, even a read-only one. A new file gets 0666 less the
        // umask; with a umask of 022 that is 0644.
        EXPECT_EQ(info.st_mode & 07777, c.before ? c.before : (0666 & ~umask));
        if (oldFd >= 0) {
            // The old file was replaced, not rewritten: what was open still reads the old bytes.
            char buffer[64] = {};
            // pread reads from offset 0 whatever the descriptor's position. A negative n is
            // clamped to 0 so the QByteArray length stays valid.
            const ssize_t n = ::pread(oldFd, buffer, sizeof(buffer), 0);
            EXPECT_EQ(QByteArray(buffer, int(qMax<ssize_t>(n, 0))), QByteArray("the old photo"));
            ::close(oldFd);
        }
    }
}

TEST_F(SaveJournalTest, AFillThatFailsOrThrowsLeavesTheOldFileAndNoTemporaryFileBehind)
{
    JournalFolderKept kept;
    SaveJournal::setFolder(home().path() + QStringLiteral("/journals"));
    const QString folder = home().path() + QStringLiteral("/photos");
    QDir().mkpath(folder);
    const QString target = folder + QStringLiteral("/hdr.tif");
    writeFile(target, "the old photo");
    // The process's descriptors open on files of the folder (the temporary file's among them).
    const auto descriptorsInFolder = [&folder] {
        QStringList files;
        const QFileInfoList descriptors =
            QDir(QStringLiteral("/proc/self/fd"))
                .entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo &descriptor : descriptors) {
            if (descriptor.symLinkTarget().startsWith(folder + QLatin1Char('/')))
                files << descriptor.symLinkTarget();
        }
        return files;
    };

    struct Case
    {
        const char *what;
        bool throws;
    };
    const Case cases[] = {{"a fill that reports a failure", false},
                          {"a fill that throws half way", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        bool thrown = false;
        try {
            // The fill gets a descriptor of the temporary file, and the Status it returns decides
            // whether the target is replaced.
            const framework::Status written = framework::writeFileAtomically(
                target, [&c](int fd, const QByteArray &) -> framework::Status {
                    // Bytes reach the temporary file before the failure, so a temporary file left
                    // behind would not be empty.
                    framework::writeAll(fd, "half a photo");
                    if (c.throws)
                        throw std::runtime_error("the encoder ran out of memory");
                    return framework::Failure(QStringLiteral("the encoder gave up"));
                });
            // The fill's failure text comes back unchanged as the cause.
            EXPECT_EQ(written.cause(), QStringLiteral("the encoder gave up"));
        } catch (const std::runtime_error &error) {
            // The exception passes through writeFileAtomically to the caller. The checks below
            // show the temporary file was still removed and closed.
            thrown = true;
            EXPECT_STREQ(error.what(), "the encoder ran out of memory");
        }
        EXPECT_EQ(thrown, c.throws);
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                         QDir::NoDotAndDotDot),
                  QStringList{"hdr.tif"});
        // The old contents survive both a reported failure and a throw.
        EXPECT_EQ(readAll(target), QByteArray("the old photo"));
        EXPECT_EQ(descriptorsInFolder(), QStringList());
    }
}
