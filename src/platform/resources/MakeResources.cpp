// Draws the bundled documents ("techSpecs", "whatsNew", "supportByTier",
// pages of 393 x 852 points) and the fourteen table images
// ("techSpecs_1.PNG" .. "techSpecs_14.PNG") into the directory given.
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QString>
#include <QStringList>

#include <cstdio>

namespace {

// One table with its heading. The header fixes the number of columns, so it needs at least one
// entry; a column without a heading still takes an empty string.
struct Table {
    QString title;
    QStringList header;
    QList<QStringList> rows;
};

const QColor kAccent(197, 52, 87);
const QColor kInk(37, 39, 50);

// The order matters: writeTables numbers the image files by position, and main picks the pages of
// the documents by index.
QList<Table> tables() {
    return {
        {"Tech Specs: Capture", {"Resolution", "Size", "Rate"},
         {{"8 Mpx", "3264 x 2448", "30 fps"}, {"4K", "3840 x 2160", "30 / 60 fps"},
          {"12 Mpx", "4032 x 3024", "30 fps"}, {"Front", "3088 x 2316", "30 fps"}}},
        {"Tech Specs: Formats", {"Kind", "File", "Notes"},
         {{"JPEG", ".jpg", "EXIF record"}, {"HEIC", ".heic", "HEVC, thumbnail"},
          {"Lossless", ".rgb2 / .rgb3", "per-set header"}, {"Container", ".zltx", "sets travel whole"}}},
        {"Quick Start", {"Step", "Where", "How"},
         {{"1", "Home", "swipe left for the camera"}, {"2", "Camera", "tap the start button"},
          {"3", "Camera", "swipe right for home"}, {"4", "Home", "tap a set to play it"}}},
        {"Key Applications", {"Use", "Mode", "Tip"},
         {{"Sports", "12 Mpx 30 fps", "hold to capture"}, {"Fireworks", "Fast Back2Back", "2 or 3 runs"},
          {"Pets", "4K 60 fps", "short runs"}, {"Portraits", "Front", "steady light"}}},
        {"Vuzad Photo Capture Limits", {"Resolution", "Photos/set", "Memory"},
         {{"8 Mpx", "up to 60", "24 MB each"}, {"4K", "up to 60", "25 MB each"}, {"12 Mpx", "up to 45", "37 MB each"}}},
        {"Capture Limits", {"Device memory", "Limit", "Warm-up"},
         {{"< 2900 MB", "30", "short"}, {"2900 - 6000 MB", "45", "normal"}, {"> 6000 MB", "60", "normal"}}},
        {"Overview", {"Screen", "Reached by", "Leaves by"},
         {{"Home", "start", "-"}, {"Camera", "swipe left", "swipe right"}, {"Player", "tap a set", "swipe right"},
          {"Video Maker", "VM button", "Dismiss"}}},
        {"Settings", {"Switch", "Dialog", "Default"},
         {{"Dark Mode", "In App Settings", "off"}, {"Single Tap Shutter", "In App Settings", "on"},
          {"External Shutter", "In App Settings", "off"}}},
        {"Sharing", {"Route", "What goes", "Comes back as"},
         {{"AirDrop", "photos or .zltx", "a new set"}, {"Save to Files", "first item", "-"}}},
        {"Video Maker", {"Input", "Output", "Audio"},
         {{"one set", "MP4", "captured audio"}, {"up to 60 sets", "video story", "captured audio"}}},
        {"Player", {"Control", "Does", ""}, {{"Play / Pause", "constant rate", ""}, {"Step", "one photo", ""},
                                             {"Marks", "most important photos", ""}}},
        {"Multi-view", {"Role", "Does", ""}, {{"Master", "shows previews", ""}, {"Slave", "streams its preview", ""}}},
        {"Diagnostics", {"Figure", "Where", ""}, {{"Key STATs", "main menu", ""}, {"Benchmark mode", "settings", ""}}},
        {"About", {"Program", "Version", ""}, {{"Vududadoro", "desktop build", ""}}},
    };
}

// Lays the table out in fractions of `area`, so the same code serves the large images and the
// small PDF pages. The table starts 15% down (3% gap, 10% title, 2% gap) and each line takes 7%,
// which leaves room for 12 lines including the header.
void drawTable(QPainter& p, const Table& t, QRectF area) {
    p.fillRect(area, Qt::white);
    QFont titleFont("DejaVu Sans", 1);
    // The pixel size replaces the point size of 1 given above and ties the text to the area: 1179
    // wide gives 73, 393 wide gives 24.
    titleFont.setPixelSize(int(area.width() / 16));
    titleFont.setBold(true);
    p.setFont(titleFont);
    p.setPen(kAccent);
    QRectF titleRect(area.left(), area.top() + area.height() * 0.03, area.width(), area.height() * 0.1);
    p.drawText(titleRect, Qt::AlignCenter, t.title);
    const int cols = int(t.header.size());
    const double top = titleRect.bottom() + area.height() * 0.02;
    const double rowH = area.height() * 0.07;
    const double colW = (area.width() * 0.92) / cols;
    const double left = area.left() + area.width() * 0.04;
    QFont cell("DejaVu Sans", 1);
    cell.setPixelSize(int(rowH * 0.32));
    for (int r = 0; r <= int(t.rows.size()); ++r) {
        const QStringList& row = r == 0 ? t.header : t.rows[r - 1];
        QRectF line(left, top + r * rowH, colW * cols, rowH);
        // Odd data rows are light grey and even ones white, under a dark header.
        p.fillRect(line, r == 0 ? kInk : (r % 2 ? QColor(245, 245, 247) : Qt::white));
        cell.setBold(r == 0);
        p.setFont(cell);
        p.setPen(r == 0 ? Qt::white : kInk);
        // A row shorter than the header leaves its last cells blank, and entries beyond the
        // header's count are not drawn.
        for (int c = 0; c < cols && c < int(row.size()); ++c)
            p.drawText(QRectF(left + c * colW, line.top(), colW, rowH), Qt::AlignCenter | Qt::TextWordWrap, row[c]);
    }
    // The frame is drawn last so that the row fills cannot cover it; its line is about 6 pixels
    // wide in the images and 2 points in the PDF.
    p.setPen(QPen(kAccent, area.width() / 200));
    p.drawRect(QRectF(left, top, colW * cols, rowH * (t.rows.size() + 1)));
}

bool writeTables(const QString& dir) {
    const QList<Table> all = tables();
    for (int i = 0; i < all.size(); ++i) {
        // Three times the 393-point page width.
        QImage img(1179, 1800, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        drawTable(p, all[i], QRectF(0, 0, img.width(), img.height()));
        // Painting has to be finished before the image is saved.
        p.end();
        // Numbers start at 1, so table 0 becomes techSpecs_1.PNG. The first failed save stops the
        // run, and images already written stay.
        if (!img.save(dir + QString("/techSpecs_%1.PNG").arg(i + 1), "PNG")) return false;
    }
    return true;
}

// Writes one table per page, with the document title above it and the page number below.
bool writePdf(const QString& file, const QString& title, const QList<Table>& pages) {
    QPdfWriter w(file);
    w.setPageSize(QPageSize(QSizeF(393, 852), QPageSize::Point));
    w.setPageMargins(QMarginsF(0, 0, 0, 0));
    // At 72 dots an inch one device unit is one point, so with the zero margins the coordinates
    // below are page points from the top left corner.
    w.setResolution(72);
    w.setTitle(title);
    w.setCreator("Vududadoro");
    QPainter p;
    if (!p.begin(&w)) return false;
    for (int i = 0; i < pages.size(); ++i) {
        // begin() has already opened the first page, so a new one is needed only from the second
        // table on.
        if (i > 0) w.newPage();
        QRectF page(0, 0, 393, 852);
        p.fillRect(page, Qt::white);
        // The table area spans 80 to 720, between the title line (20 to 60) and the page number
        // (800 to 830).
        drawTable(p, pages[i], QRectF(0, 80, 393, 640));
        QFont f("DejaVu Sans", 1);
        f.setPixelSize(12);
        p.setFont(f);
        p.setPen(kInk);
        p.drawText(QRectF(0, 20, 393, 40), Qt::AlignCenter, title);
        p.drawText(QRectF(0, 800, 393, 30), Qt::AlignCenter, QString("page %1 of %2").arg(i + 1).arg(pages.size()));
    }
    return p.end();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    // Qt needs the application object before fonts and text can be used, so it comes ahead of all
    // drawing.
    QGuiApplication app(argc, argv);
    const QString dir = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(dir)) return 1;
    const QList<Table> all = tables();
    bool ok = writeTables(dir);
    // Indexes count from 0 in tables(): 0, 1 and 4 are the two Tech Specs tables and the photo
    // capture limits. After a failure `ok` short-circuits the remaining documents.
    ok = ok && writePdf(dir + "/techSpecs.pdf", "Vududadoro Tech Specs", {all[0], all[1], all[4]});
    ok = ok && writePdf(dir + "/whatsNew.pdf", "What's New in Vududadoro", {all[7], all[8], all[9]});
    ok = ok && writePdf(dir + "/supportByTier.pdf", "Support by Tier", {all[5], all[6]});
    if (!ok) std::fprintf(stderr, "the resources could not be written to %s\n", argv[1]);
    return ok ? 0 : 1;
}
