#pragma once

#include <QString>

#include <memory>

class FolderItem;
class RuntimeException;

// The error and crash reporter. Every unhandled error becomes a dated record in
// "<display name> Error Report.txt" on the Desktop and a modal dialog (send the report, carry on,
// or end the program with status 173); reports, crash digests and feedback leave the program as one
// link to the maker's report form, opened in the user's browser. At every start the "crashDector"
// preference tells whether the previous run ended cleanly; when it did not, the newest crash report
// of the program is offered.
//
// All state is class-level: callers make an instance where they need one, call one operation and
// drop it. Dialogs and links go through the framework's presenter and opener, so tests answer and
// record them. Main thread only, except HandleError, which hands itself to the main thread.
class StreamlinedErrorReporter
{
public:
    virtual ~StreamlinedErrorReporter() = default;

    // Opens the report form as feedback carrying text (no "errorReport" key when it is empty).
    virtual void SendFeedback(const QString &text);
    // The system time zone's identifier ("Europe/Paris"); "" when the system names none.
    virtual QString userLocation();
    // True when something exists at <system root>/Library/Frameworks/ApplicationEnhancer.framework.
    virtual bool IsAPEinstalled();
    // The system's name and version with the kernel release in parentheses.
    virtual QString systemVersion();
    // Appends a record to the report file, beeps and shows the error dialog; returns after Send
    // Report or Ignore, ends the process with status 173 after Quit. A report file that cannot be
    // written costs one system-log line, never the dialog.
    virtual void HandleError(const RuntimeException &error);
    virtual QString ModelName();
    // The English name of the user's language in the classic language table; "" when it has none.
    virtual QString userLanguage();
    // "" (there is no QuickTime here).
    virtual QString quicktimeVersion();
    // The account name (shortName) or the full name.
    virtual QString userName(bool shortName);
    virtual QString processorModel();
    virtual QString processorSpeed();
    virtual QString memory();
    // "<MB in use> MB (<live widgets> obj)".
    virtual QString memoryUsage();
    virtual bool Mode64Bit();
    // Always "X86", the value the report form knows.
    virtual QString processorBreed();
    // Sets the crash flag at a start after a clean run; after an unclean one turns checkpoint
    // logging on and offers the newest crash report of the program in the crash dialog.
    virtual void CrashDetectorInstall();
    // Clears the crash flag (the program is quitting).
    virtual void CrashDetectorRemove();
    virtual QString SerialNumber();
    virtual QString ModelIdentifier();
    // "<model>(<last three of the identifier>), <speed>, <memory>".
    virtual QString HardwareSummary();
    virtual QString HardwareBuildDate();
    virtual QString updateString();
    // Time since init as colon-separated numbers without leading zeros ("1:2:5").
    virtual QString runningTime();
    // "<chipset> (<video memory>)" of the main display's graphics device.
    virtual QString GraphicsCardInfo();
    // The part of systemVersion in its first parentheses.
    virtual QString systemBuild();

    // Start-up: remembers the product name sent with every report and the start of runningTime,
    // and installs the crash writer.
    static void init(const QString &name);
    // A statistics line (memory, microseconds, objects, text) to the checkpoint log while logging
    // is on, else to the system log.
    static void statLog(const QString &text);

    // The current checkpoint. Storing a non-empty text while checkpoint logging is on also appends
    // a time-stamped line to "<display name>.log" on the Desktop; a line that cannot be written
    // costs one system-log line and never stops the caller.
    static QString CheckPoint();
    static void setCheckPoint(const QString &text);
    static bool CheckPointLogging();
    static void setCheckPointLogging(bool on);
    // Microsecond counter at the end of the last statLog.
    static double lastTicks();

    // The user texts, looked up under "StreamlinedErrorReporter.<name>".
    static QString formURL(const QString &language = QString());
    static QString CloseDialog(const QString &language = QString());
    static QString QuitCaption(const QString &language = QString());
    static QString SendReport(const QString &language = QString());
    static QString DisplayMessage(const QString &language = QString());
    static QString CrashMessageTextWithAPE(const QString &language = QString());
    static QString CrashMessageText(const QString &language = QString());
    static QString CrashexplainationWithAPE(const QString &language = QString());
    static QString CrashExplaination(const QString &language = QString());
    static QString SendReportAvailable(const QString &language = QString());

    // The longest crash report text the digest reads; the rest of a bigger file is not read.
    static constexpr qint64 kCrashReportReadCap = 4 * 1024 * 1024;
    // The most characters of a crash digest that go into a report.
    static constexpr int kCrashDigestLength = 5120;

    // Forgets every class-level value (tests).
    static void resetForTesting();

protected:
    // Composes the report-form link of a report kind (0 error report, 1 feedback, 2 crash report)
    // carrying text and opens it in the browser.
    void Send(int kind, const QString &text);
    // One query value: the first double quote removed, then percent-encoded (letters, digits and
    // "-._~" stay).
    QString prepText(const QString &text);
    // The value after key's colon in the system profile of the data type, "unidentified" when
    // empty.
    QString getProfileInfo(const QString &key, const QString &dataType);
    // A short digest of one crash report; every failure is a one-line text in its place.
    QString CleanReport(const std::shared_ptr<FolderItem> &file);

private:
    // After an unclean run: turns checkpoint logging on and offers the newest crash report.
    void offerNewestCrashReport();
    QString profileWithFallback(const QString &key, const QString &fallbackKey);
};
