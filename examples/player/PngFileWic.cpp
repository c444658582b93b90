// The snapshot on Windows: PNG through the platform's imaging library (WIC) in place of libpng.
#include <objbase.h>
#include <wincodec.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "examples/player/PngFile.h"

namespace player {

namespace {

// COM on the calling thread for one call. A thread that already has COM in another apartment
// model keeps it: WIC's objects work in either, and that initialisation is not ours to undo.
class ComScope {
 public:
  // S_FALSE, for a thread already in this apartment model, is a success too and needs its own
  // CoUninitialize, hence the SUCCEEDED test in the destructor.
  ComScope() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ComScope() {
    if (SUCCEEDED(result_))
      CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

  // RPC_E_CHANGED_MODE is a failure code, yet COM is there to use; the destructor leaves it alone
  // because this call added nothing to balance.
  bool Usable() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }
  HRESULT Result() const { return result_; }

 private:
  HRESULT result_;
};

// One reference to a COM object, released when it goes.
template <typename T>
class ComRef {
 public:
  ComRef() = default;
  ~ComRef() {
    if (object_ != nullptr)
      object_->Release();
  }
  // A copy would hold the same pointer without an AddRef, and the object would be released twice.
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;

  // For an empty ComRef only: the creating call writes straight into the slot, so a reference
  // already held there would be lost without its Release.
  T** Out() { return &object_; }
  T* operator->() const { return object_; }
  T* Get() const { return object_; }

 private:
  T* object_ = nullptr;
};

std::string Hex(HRESULT result) {
  char text[16];
  // "0x", eight digits and the terminator take 11 of the 16 characters.
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
  return text;
}

// "STEP failed (0x...: the system's text)".
std::string Failure(const char* step, HRESULT result) {
  std::string why = std::string(step) + " failed (" + Hex(result);
  char* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through the buffer
  // parameter, which is why the address of `text` is cast to char*. IGNORE_INSERTS leaves
  // placeholders such as %1 alone, as there are no arguments to fill them.
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(result), 0, reinterpret_cast<char*>(&text), 0, nullptr);
  if (length > 0 && text != nullptr) {
    std::string message(text, length);
    // System messages usually end in a full stop and a line break, which would split the "(0x...:
    // text)" form.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.'))
      message.pop_back();
    why += ": " + message;
  }
  // The buffer came from the system's local heap, so LocalFree returns it, not delete or free.
  if (text != nullptr)
    LocalFree(text);
  return why + ")";
}

// Paths come from the command line, in the process's ANSI code page, as every narrow path the
// C runtime opens does.
std::wstring WidePath(const std::string& path) {
  // The length of -1 makes the count include the terminator, so even an empty path gives 1 and 0
  // means the conversion failed.
  const int length = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
  if (length <= 0)
    return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide.data(), length);
  // Takes the terminator off again: "a.png" converts to 6 characters and keeps 5. An empty path
  // therefore gives an empty result, the same as a failed conversion, and Write reports both
  // alike.
  wide.resize(static_cast<std::size_t>(length) - 1);
  return wide;
}

// COM has to be initialised on the calling thread first; Write and Read each hold a ComScope
// around this call.
bool MakeFactory(ComRef<IWICImagingFactory>& factory, std::string& why) {
  const HRESULT result =
      CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                       IID_IWICImagingFactory, reinterpret_cast<void**>(factory.Out()));
  if (FAILED(result)) {
    why = Failure("creating the WIC imaging factory", result);
    return false;
  }
  return true;
}

// 24-bit BGR rows, each padded to 4 bytes as WIC's strides usually are; the picture has no alpha
// to keep (it is always opaque).
std::vector<BYTE> BgrRows(const Framebuffer& picture, UINT& stride) {
  // Rounds the row up to a multiple of 4: 5 pixels are 15 bytes and get a stride of 16, 4 pixels
  // are 12 bytes and stay at 12. The caller must pass this same stride on to WritePixels.
  stride = (static_cast<UINT>(picture.width) * 3 + 3) & ~3u;
  std::vector<BYTE> rows(static_cast<std::size_t>(stride) * picture.height, 0);
  for (int y = 0; y < picture.height; ++y) {
    BYTE* row = rows.data() + static_cast<std::size_t>(y) * stride;
    for (int x = 0; x < picture.width; ++x) {
      const std::uint32_t pixel = picture.At(x, y);
      // Blue is the pixel's low byte and comes first in BGR, so 0xFF102030 becomes 30 20 10.
      row[x * 3] = static_cast<BYTE>(pixel);
      row[x * 3 + 1] = static_cast<BYTE>(pixel >> 8);
      row[x * 3 + 2] = static_cast<BYTE>(pixel >> 16);
    }
  }
  return rows;
}

// Follows the order WIC demands: stream, encoder, frame, the frame's size and format, pixels, then
// the two commits. The references are locals, so each return, early or not, releases whatever was
// created up to that point.
bool WriteWithWic(const std::wstring& path, const Framebuffer& picture, std::string& why) {
  ComRef<IWICImagingFactory> factory;
  if (!MakeFactory(factory, why))
    return false;
  ComRef<IWICStream> stream;
  HRESULT result = factory->CreateStream(stream.Out());
  if (SUCCEEDED(result))
    result = stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE);
  if (FAILED(result)) {
    why = Failure("opening the file", result);
    return false;
  }
  ComRef<IWICBitmapEncoder> encoder;
  result = factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.Out());
  if (FAILED(result)) {
    why = Failure("creating the PNG encoder", result);
    return false;
  }
  // From here each step runs only if the one before succeeded, so `result` keeps the first failure
  // and a single check after the chain reports it. It also keeps a null `frame` from being used
  // when CreateNewFrame fails.
  result = encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache);
  ComRef<IWICBitmapFrameEncode> frame;
  ComRef<IPropertyBag2> frameOptions;
  if (SUCCEEDED(result))
    result = encoder->CreateNewFrame(frame.Out(), frameOptions.Out());
  if (SUCCEEDED(result))
    result = frame->Initialize(frameOptions.Get());
  if (SUCCEEDED(result))
    result = frame->SetSize(static_cast<UINT>(picture.width), static_cast<UINT>(picture.height));
  // In and out: SetPixelFormat replaces it with the format the encoder will really use, which is
  // compared below.
  WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
  if (SUCCEEDED(result))
    result = frame->SetPixelFormat(&format);
  if (FAILED(result)) {
    why = Failure("setting up the PNG frame", result);
    return false;
  }
  // The encoder answers with the nearest format it has; the rows below are in this one only.
  if (!IsEqualGUID(format, GUID_WICPixelFormat24bppBGR)) {
    why = "the PNG encoder does not take 24-bit BGR pixels";
    return false;
  }
  UINT stride = 0;
  std::vector<BYTE> rows = BgrRows(picture, stride);
  result = frame->WritePixels(static_cast<UINT>(picture.height), stride,
                              static_cast<UINT>(rows.size()), rows.data());
  // The frame is committed before the encoder; the encoder's commit is what completes the file.
  if (SUCCEEDED(result))
    result = frame->Commit();
  if (SUCCEEDED(result))
    result = encoder->Commit();
  if (FAILED(result)) {
    why = Failure("writing the PNG", result);
    return false;
  }
  return true;
}

}  // namespace

bool PngFile::Write(const std::string& path, const Framebuffer& picture, std::string& error) {
  ComScope com;
  if (!com.Usable()) {
    error = "cannot write " + path + ": " + Failure("initialising COM", com.Result());
    return false;
  }
  // WriteWithWic's references are gone once it returns, so its stream no longer holds the file
  // open when a failed write deletes it below.
  const std::wstring widePath = WidePath(path);
  std::string why;
  bool written = false;
  if (widePath.empty())
    why = "the path is not valid in the system's code page";
  else
    written = WriteWithWic(widePath, picture, why);
  if (!written) {
    // No half-written picture is left where a good one is expected.
    if (!widePath.empty())
      DeleteFileW(widePath.c_str());
    error = "cannot write " + path + ": " + why;
    return false;
  }
  return true;
}

std::optional<Framebuffer> PngFile::Read(const std::string& path, std::string& error) {
  // Declared first and so destroyed last: the WIC objects below must be released before COM is
  // uninitialised.
  ComScope com;
  if (!com.Usable()) {
    error = "cannot read " + path + ": " + Failure("initialising COM", com.Result());
    return std::nullopt;
  }
  // Sets `error` and gives the unset result in one step, so that each failure can be a single
  // return.
  auto fail = [&](const std::string& why) {
    error = "cannot read " + path + ": " + why;
    return std::nullopt;
  };
  ComRef<IWICImagingFactory> factory;
  std::string why;
  if (!MakeFactory(factory, why))
    return fail(why);
  const std::wstring widePath = WidePath(path);
  ComRef<IWICBitmapDecoder> decoder;
  HRESULT result = factory->CreateDecoderFromFilename(
      widePath.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand, decoder.Out());
  if (FAILED(result))
    return fail(Failure("opening the picture", result));
  // WIC picks the decoder to suit the file, so a JPEG or BMP opens without complaint; this check
  // is what limits Read to PNG.
  GUID container{};
  result = decoder->GetContainerFormat(&container);
  if (FAILED(result) || !IsEqualGUID(container, GUID_ContainerFormatPng))
    return fail("not a PNG file");
  ComRef<IWICBitmapFrameDecode> frame;
  result = decoder->GetFrame(0, frame.Out());
  ComRef<IWICFormatConverter> converter;
  if (SUCCEEDED(result))
    result = factory->CreateFormatConverter(converter.Out());
  // 32-bit BGRA is the Framebuffer's own layout in memory (0xAARRGGBB, little-endian).
  if (SUCCEEDED(result)) {
    // The converter takes the frame in whatever pixel format the file has, so grey, palette and
    // 16-bit pictures reach the same copy below. No dithering and no palette are asked for, as the
    // target is true colour.
    result =
        converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone,
                              nullptr, 0.0, WICBitmapPaletteTypeCustom);
  }
  UINT width = 0;
  UINT height = 0;
  if (SUCCEEDED(result))
    result = converter->GetSize(&width, &height);
  if (FAILED(result))
    return fail(Failure("decoding the PNG", result));
  Framebuffer picture(static_cast<int>(width), static_cast<int>(height), 0);
  // The null rectangle means the whole picture. A stride of width * 4 leaves no padding, matching
  // the Framebuffer's contiguous rows, so WIC can decode straight into its pixels.
  result = converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(picture.pixels.size() * 4),
                                 reinterpret_cast<BYTE*>(picture.pixels.data()));
  if (FAILED(result))
    return fail(Failure("decoding the PNG", result));
  // Overwrites the file's alpha without blending: 0x80102030 becomes 0xFF102030, its colour
  // unchanged.
  for (std::uint32_t& pixel : picture.pixels)
    pixel |= 0xFF000000u;
  return picture;
}

}  // namespace player
