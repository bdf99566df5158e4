/*
 * Writes a raw sensor mosaic as a DNG held in memory, and develops RAW files into half-size
 * Display P3 images. encodeDng() runs libtiff on a MemoryFile through the mem callbacks, in a
 * fixed order: EXIF directory, image tags, rows, image directory, close; only then are the bytes
 * handed out. The renderer shares nothing with the writer: each call develops one file in a LibRaw
 * object of its own and converts the result with a colour transform made once in the constructor.
 */
#include "platform/imageio/Dng.h"

#include <lcms2.h>
#include <libraw/libraw.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "platform/foundation/Log.h"
#include "platform/imageio/Icc.h"

namespace platform::imageio {

namespace {

// A TIFF file in memory.
struct MemoryFile {
    std::vector<std::uint8_t> bytes;
    toff_t pos = 0;
};

// Gives at most what is left after `pos`: with 10 bytes stored and pos 8, a request for 4 yields
// 2. The test for the end also keeps the subtraction from wrapping.
tsize_t memRead(thandle_t h, tdata_t buf, tsize_t n) {
    auto* f = static_cast<MemoryFile*>(h);
    if (n <= 0 || f->pos >= f->bytes.size()) return 0;
    const auto k = std::min<std::size_t>(static_cast<std::size_t>(n), f->bytes.size() - f->pos);
    std::memcpy(buf, f->bytes.data() + f->pos, k);
    f->pos += k;
    return static_cast<tsize_t>(k);
}

// Overwrites in place and grows only past the end, because libtiff seeks back to patch offsets it
// wrote earlier. Writing 8 bytes at 4 into a 10-byte file resizes it to 12.
tsize_t memWrite(thandle_t h, tdata_t buf, tsize_t n) {
    auto* f = static_cast<MemoryFile*>(h);
    if (n < 0) return -1;
    const std::size_t end = f->pos + static_cast<std::size_t>(n);
    try {
        if (end > f->bytes.size()) f->bytes.resize(end);
    } catch (const std::bad_alloc&) {
        // libtiff is C code, so the exception must not pass through it; -1 reports a failed write
        // instead.
        return -1;
    }
    std::memcpy(f->bytes.data() + f->pos, buf, static_cast<std::size_t>(n));
    f->pos = end;
    return n;
}

// toff_t is unsigned, so a negative offset arrives as a huge value and the addition wraps round to
// the intended place.
toff_t memSeek(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<MemoryFile*>(h);
    toff_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->bytes.size() : 0;
    f->pos = base + off;
    return f->pos;
}

int memClose(thandle_t) {
    return 0;
}

toff_t memSize(thandle_t h) {
    return static_cast<MemoryFile*>(h)->bytes.size();
}

// 0 tells libtiff that mapping is not available, so it reads through memRead(). A mapped pointer
// would dangle once memWrite() resized the vector.
int memMap(thandle_t, tdata_t*, toff_t*) {
    return 0;
}

void memUnmap(thandle_t, tdata_t, toff_t) {}

void quietTiffWarning(const char*, const char*, va_list) {}

bool hasExif(const DngRaw& raw) {
    return raw.exposureTime > 0 || raw.isoSpeed > 0 || !raw.dateTimeOriginal.empty();
}

// Writes the capture's EXIF directory (not linked into the chain of images); its
// offset goes into the image's ExifIFD tag. The directory the file goes on with is
// a fresh image directory.
bool writeExifDirectory(TIFF* tif, const DngRaw& raw, toff_t& offset) {
    // Returns 0 on success, whereas TIFFSetField() and TIFFWriteCustomDirectory() return 1.
    if (TIFFCreateEXIFDirectory(tif) != 0) return false;
    bool ok = TIFFSetField(tif, EXIFTAG_EXIFVERSION, "0231") == 1;
    if (ok && raw.exposureTime > 0 && std::isfinite(raw.exposureTime))
        ok = TIFFSetField(tif, EXIFTAG_EXPOSURETIME, raw.exposureTime) == 1;
    if (ok && raw.isoSpeed > 0) {
        // The tag holds 16-bit values: ISO 102400 is stored as 65535 instead of wrapping to 36864.
        const std::uint16_t iso = static_cast<std::uint16_t>(std::min(raw.isoSpeed, 65535));
        ok = TIFFSetField(tif, EXIFTAG_ISOSPEEDRATINGS, 1, &iso) == 1;
    }
    // "YYYY:MM:DD HH:MM:SS" only: the tag holds 19 characters and the terminator.
    if (ok && raw.dateTimeOriginal.size() == 19)
        ok = TIFFSetField(tif, EXIFTAG_DATETIMEORIGINAL, raw.dateTimeOriginal.c_str()) == 1;
    std::uint64_t off = 0;
    ok = ok && TIFFWriteCustomDirectory(tif, &off) == 1;
    // Drops the EXIF fields from the handle and starts an empty directory, after a failure too;
    // otherwise encodeDng() would set the image's tags on the EXIF directory.
    TIFFFreeDirectory(tif);
    TIFFCreateDirectory(tif);
    offset = static_cast<toff_t>(off);
    return ok && off != 0;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> encodeDng(const DngRaw& raw) {
    // The CFA pattern repeats every 2 x 2 samples, so both sides must be even. A 4000 x 3000 raw
    // needs exactly 12,000,000 samples, which keeps the row copies below inside `cfa`.
    if (raw.width < 2 || raw.height < 2 || raw.width % 2 || raw.height % 2 || raw.width > 65535 ||
        raw.height > 65535 || raw.cfa.size() != static_cast<std::size_t>(raw.width) * raw.height)
        return std::nullopt;
    static std::once_flag quiet;
    std::call_once(quiet, [] { TIFFSetWarningHandler(quietTiffWarning); });
    MemoryFile file;
    TIFF* tif = TIFFClientOpen("dng", "w", &file, memRead, memWrite, memSeek, memClose, memSize, memMap, memUnmap);
    if (!tif) return std::nullopt;
    const std::uint8_t dngVersion[4] = {1, 4, 0, 0};
    const std::uint8_t dngBackward[4] = {1, 1, 0, 0};
    const std::uint16_t cfaDim[2] = {2, 2};
    const std::uint8_t cfaPattern[4] = {0, 1, 1, 2};  // R G / G B
    // TIFFSetField() is variadic and converts nothing, so these arrays must have the element types
    // libtiff reads for the two tags: float and 32-bit unsigned.
    const float black[1] = {static_cast<float>(raw.blackLevel)};
    const std::uint32_t white[1] = {raw.whiteLevel};
    const std::string unique = raw.make + " " + raw.model;
    toff_t exifOffset = 0;
    if (hasExif(raw) && !writeExifDirectory(tif, raw, exifOffset)) {
        TIFFClose(tif);
        VD_LOG(log::kLogImageIO, Error, "the DNG's EXIF could not be written");
        return std::nullopt;
    }
    // The chain stops at the first tag libtiff refuses. Strips aim at 64 KiB: 4000 samples take
    // 8000 bytes a row, so 65536 / 8000 gives 8 rows a strip; a row above 64 KiB gets a strip to
    // itself.
    bool ok = TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0) && TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, raw.width) &&
              TIFFSetField(tif, TIFFTAG_IMAGELENGTH, raw.height) && TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16) &&
              TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1) &&
              TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE) &&
              TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_CFA) &&
              TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
              TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, std::max(1, 65536 / (raw.width * 2))) &&
              TIFFSetField(tif, TIFFTAG_MAKE, raw.make.c_str()) && TIFFSetField(tif, TIFFTAG_MODEL, raw.model.c_str()) &&
              TIFFSetField(tif, TIFFTAG_SOFTWARE, "Vududadoro") &&
              TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, cfaDim) &&
              TIFFSetField(tif, TIFFTAG_CFAPATTERN, 4, cfaPattern) &&
              TIFFSetField(tif, TIFFTAG_DNGVERSION, dngVersion) &&
              TIFFSetField(tif, TIFFTAG_DNGBACKWARDVERSION, dngBackward) &&
              TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, unique.c_str()) &&
              TIFFSetField(tif, TIFFTAG_BLACKLEVEL, 1, black) && TIFFSetField(tif, TIFFTAG_WHITELEVEL, 1, white) &&
              TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, raw.colorMatrix1.data()) &&
              TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, 3, raw.asShotNeutral.data()) &&
              TIFFSetField(tif, TIFFTAG_CALIBRATIONILLUMINANT1, 21);  // D65
    if (ok && exifOffset != 0) ok = TIFFSetField(tif, TIFFTAG_EXIFIFD, static_cast<std::uint64_t>(exifOffset));
    std::vector<std::uint16_t> row(static_cast<std::size_t>(raw.width));
    for (int y = 0; ok && y < raw.height; ++y) {
        std::memcpy(row.data(), raw.cfa.data() + static_cast<std::size_t>(y) * raw.width, row.size() * 2);
        ok = TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0) == 1;
    }
    ok = ok && TIFFWriteDirectory(tif);
    // Needed after a failure too, and before `file` is moved from or destroyed, since the handle
    // still points to it.
    TIFFClose(tif);
    if (!ok) {
        VD_LOG(log::kLogImageIO, Error, "the DNG could not be written");
        return std::nullopt;
    }
    return std::move(file.bytes);
}

namespace {

class LibRawRenderer : public RawRenderer {
  public:
    LibRawRenderer() {
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        const Data& p3 = displayP3IccProfile();
        cmsHPROFILE dst = cmsOpenProfileFromMem(p3.data(), static_cast<cmsUInt32Number>(p3.size()));
        if (srgb && dst)
            transform_ = cmsCreateTransformTHR(nullptr, srgb, TYPE_RGB_8, dst, TYPE_BGRA_8, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);  // shared by the workers
        // The finished transform no longer needs the profiles. If either could not be made,
        // transform_ stays null and renderHalfSize() returns nothing.
        if (srgb) cmsCloseProfile(srgb);
        if (dst) cmsCloseProfile(dst);
    }
    ~LibRawRenderer() override {
        if (transform_) cmsDeleteTransform(transform_);
    }

    std::optional<Image> renderHalfSize(const std::filesystem::path& file) override {
        if (!transform_) return std::nullopt;
        // A fresh object for each call, so that concurrent calls share only transform_.
        auto raw = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
        raw->imgdata.params.half_size = 1;
        raw->imgdata.params.output_bps = 8;
        raw->imgdata.params.output_color = 1;  // sRGB, converted into Display P3 below
        if (raw->open_file(file.c_str()) != LIBRAW_SUCCESS) return std::nullopt;
        if (raw->unpack() != LIBRAW_SUCCESS) return std::nullopt;
        if (raw->dcraw_process() != LIBRAW_SUCCESS) return std::nullopt;
        int err = 0;
        libraw_processed_image_t* img = raw->dcraw_make_mem_image(&err);
        if (!img) return std::nullopt;
        std::optional<Image> out;
        if (img->type == LIBRAW_IMAGE_BITMAP && img->colors == 3 && img->bits == 8 && img->width > 0 &&
            img->height > 0 &&
            img->data_size >= static_cast<unsigned>(img->width) * img->height * 3) {
            Image o;
            o.width = img->width;
            o.height = img->height;
            o.layout = PixelLayout::BGRX;
            try {
                // The transform writes B, G and R and leaves the fourth byte alone, so filling
                // with 255 beforehand is what makes the X bytes 255.
                o.pixels.assign(static_cast<std::size_t>(o.width) * o.height * 4, 255);
            } catch (const std::bad_alloc&) {
                // `img` is a bare pointer that LibRaw allocated, so this early return has to free
                // it as well.
                LibRaw::dcraw_clear_mem(img);
                return std::nullopt;
            }
            // Neither buffer has row padding, so the whole picture is converted as one run of
            // width x height pixels.
            cmsDoTransform(transform_, img->data, o.pixels.data(),
                           static_cast<cmsUInt32Number>(o.width) * static_cast<cmsUInt32Number>(o.height));
            out = std::move(o);
        }
        LibRaw::dcraw_clear_mem(img);
        return out;
    }

  private:
    cmsHTRANSFORM transform_ = nullptr;
};

}  // namespace

std::shared_ptr<RawRenderer> makeLibRawRenderer() {
    return std::make_shared<LibRawRenderer>();
}

}  // namespace platform::imageio
