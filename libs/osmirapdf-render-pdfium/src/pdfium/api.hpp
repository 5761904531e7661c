/*
 * Mirrors PDFium's C interface in plain structs, constants and function types, so the renderer can
 * call a library it loads at run time. The structs cross the library boundary as raw memory: the
 * order and type of their members are the contract, and the compiler cannot check them against the
 * library. Handles are pointers to types that are declared but not defined here, which keeps a
 * page from being passed where a bitmap is wanted. Results that PDFium hands out go back through
 * its matching close, destroy or exit function.
 */
#pragma once

// The part of PDFium's public C interface the renderer calls, declared here from the
// library's documented API: the library ships without headers, and it is loaded at
// run time, so only the record layouts and the function types are needed. Every
// record PDFium reads is declared to its last member, since PDFium reads some
// members of a record without looking at its version first.

#include <cstdint>

namespace osmirapdf::render::pdfium {

// Opaque handles.
struct Document;
struct Page;
struct Bitmap;
struct Annotation;
struct PageObject;
// Comes from FPDFDOC_InitFormFillEnvironment and goes back through
// FPDFDOC_ExitFormFillEnvironment, which has to happen before its document is closed.
struct FormHandle;
struct Widget;

using Bool = int;
using Dword = unsigned long;
using ByteString = const char*;
using WideString = const unsigned short*;

// Maps (x, y) to (a·x + c·y + e, b·x + d·y + f). With {2, 0, 0, 2, -100, -50} the point (60, 40)
// goes to (20, 30). Code fills it by position, so the order of the members matters beyond the
// layout too.
struct Matrix {
  float a, b, c, d, e, f;
};

// The order is left, top, right, bottom, while FPDFPage_GetCropBox and FPDFPageObj_GetBounds
// answer left, bottom, right, top through separate pointers; mixing the two flips the box.
struct RectF {
  float left, top, right, bottom;
};

// Four corners instead of two sides, so that it can describe the outline of a rotated or skewed
// object, which a RectF cannot.
struct QuadPointsF {
  float x1, y1, x2, y2, x3, y3, x4, y4;
};

// FPDF_FILEACCESS: the length of the file and the block callback, which answers
// non-zero when it filled the whole block.
struct FileAccess {
  // An unsigned long has 32 bits on 64-bit Windows and 64 on 64-bit Linux. Where it has 32, a file
  // of 4 GiB or more does not fit, and the same limit holds for the block positions below.
  unsigned long m_FileLen;
  // Position counts from the start of the file. PDFium calls this while it loads and also later,
  // as it reads objects on demand, so what param leads to must live until the document is closed.
  int (*m_GetBlock)(void* param, unsigned long position, unsigned char* buffer,
                    unsigned long size);
  // PDFium does not look inside; it passes the pointer back as the first argument of m_GetBlock.
  void* m_Param;
};

// FPDF_IMAGEOBJ_METADATA.
struct ImageMetadata {
  unsigned int width;
  unsigned int height;
  // The resolution as placed on the page, not one stored in the image: 600 pixels across 144
  // points, which is 2 inches, give 300.
  float horizontal_dpi;
  float vertical_dpi;
  unsigned int bits_per_pixel;
  int colorspace;
  int marked_content_id;
};

// FPDF_SYSFONTINFO, the system-font source PDFium asks for fonts a document does not
// embed (versions 1 and 2; version 2 adds nothing to the layout).
struct SystemFontInfo {
  // Tells PDFium how to find fonts: with 1 it has EnumFonts list them first, with 2 it goes
  // straight to MapFont.
  int version;
  void (*Release)(SystemFontInfo* self);
  void (*EnumFonts)(SystemFontInfo* self, void* mapper);
  // The returned pointer means nothing to PDFium beyond null for "no font"; it hands the value
  // back as the font argument of the callbacks below, up to DeleteFont.
  void* (*MapFont)(SystemFontInfo* self, int weight, Bool italic, int charset, int pitch_family,
                   const char* face, Bool* exact);
  void* (*GetFont)(SystemFontInfo* self, const char* face);
  // Returns the size needed even when the buffer is null or too short, so PDFium can ask for the
  // size first and for the bytes next. Table 0 stands for the whole file; GetFaceName works the
  // same way with its buffer.
  unsigned long (*GetFontData)(SystemFontInfo* self, void* font, unsigned int table,
                               unsigned char* buffer, unsigned long size);
  unsigned long (*GetFaceName)(SystemFontInfo* self, void* font, char* buffer,
                               unsigned long size);
  int (*GetFontCharset)(SystemFontInfo* self, void* font);
  void (*DeleteFont)(SystemFontInfo* self, void* font);
};

// Declared so that the callback types below can be written; the renderer needs nothing of their
// contents.
struct FileHandler;
struct JsPlatform;
struct Bstr;
using TimerCallback = void (*)(int timer_id);

// FPDF_FORMFILLINFO, complete to its last member. The renderer fills in only the
// version and leaves every callback absent.
struct FormFillInfo {
  int version;
  // An absent callback has to be a null pointer, so a record must be value-initialised before the
  // version is set. Left uninitialised, these members would hold garbage that PDFium could call.
  void (*Release)(FormFillInfo* self);
  void (*FFI_Invalidate)(FormFillInfo* self, Page* page, double left, double top, double right,
                         double bottom);
  void (*FFI_OutputSelectedRect)(FormFillInfo* self, Page* page, double left, double top,
                                 double right, double bottom);
  void (*FFI_SetCursor)(FormFillInfo* self, int cursor_type);
  // The answer is the timer's id, which PDFium gives back to FFI_KillTimer and to the callback.
  int (*FFI_SetTimer)(FormFillInfo* self, int elapse, TimerCallback callback);
  void (*FFI_KillTimer)(FormFillInfo* self, int timer_id);
  void (*FFI_OnChange)(FormFillInfo* self);
  Page* (*FFI_GetPage)(FormFillInfo* self, Document* document, int page_index);
  Page* (*FFI_GetCurrentPage)(FormFillInfo* self, Document* document);
  int (*FFI_GetRotation)(FormFillInfo* self, Page* page);
  void (*FFI_ExecuteNamedAction)(FormFillInfo* self, ByteString named_action);
  void (*FFI_SetTextFieldFocus)(FormFillInfo* self, WideString value, Dword value_length,
                                Bool is_focus);
  void (*FFI_DoURIAction)(FormFillInfo* self, ByteString uri);
  void (*FFI_DoGoToAction)(FormFillInfo* self, int page_index, int zoom_mode, float* positions,
                           int position_count);
  JsPlatform* m_pJsPlatform;
  // The members from here on joined the record with its version 2. They keep their place even in a
  // record marked version 1, for the reason given at the top.
  Bool xfa_disabled;
  void (*FFI_DisplayCaret)(FormFillInfo* self, Page* page, Bool visible, double left, double top,
                           double right, double bottom);
  int (*FFI_GetCurrentPageIndex)(FormFillInfo* self, Document* document);
  void (*FFI_SetCurrentPage)(FormFillInfo* self, Document* document, int page_index);
  void (*FFI_GotoURL)(FormFillInfo* self, Document* document, WideString url);
  void (*FFI_GetPageViewRect)(FormFillInfo* self, Page* page, double* left, double* top,
                              double* right, double* bottom);
  void (*FFI_PageEvent)(FormFillInfo* self, int page_count, Dword event_type);
  Bool (*FFI_PopupMenu)(FormFillInfo* self, Page* page, Widget* widget, int menu_flag, float x,
                        float y);
  FileHandler* (*FFI_OpenFile)(FormFillInfo* self, int file_flag, WideString url,
                               const char* mode);
  void (*FFI_EmailTo)(FormFillInfo* self, FileHandler* file, WideString to, WideString subject,
                      WideString cc, WideString bcc, WideString message);
  void (*FFI_UploadTo)(FormFillInfo* self, FileHandler* file, int file_flag,
                       WideString upload_to);
  int (*FFI_GetPlatform)(FormFillInfo* self, void* platform, int length);
  int (*FFI_GetLanguage)(FormFillInfo* self, void* language, int length);
  FileHandler* (*FFI_DownloadFromURL)(FormFillInfo* self, WideString url);
  Bool (*FFI_PostRequestURL)(FormFillInfo* self, WideString url, WideString data,
                             WideString content_type, WideString encode, WideString header,
                             Bstr* response);
  Bool (*FFI_PutRequestURL)(FormFillInfo* self, WideString url, WideString data,
                            WideString encode);
  // Takes the annotation as an opaque handle, like the page handles above. Removing this member or
  // the next would shorten the record PDFium was built to read.
  void (*FFI_OnFocusChange)(FormFillInfo* self, Annotation* annotation, int page_index);
  void (*FFI_DoURIActionWithKeyboardModifier)(FormFillInfo* self, ByteString uri, int modifiers);
};

// Constants of the interface.
inline constexpr unsigned long kErrorUnknown = 1;
// PDFium gives this one code both for a missing password and for a wrong one, so a caller that
// tells them apart has to know whether it passed one.
inline constexpr unsigned long kErrorPassword = 4;
// A format number, which happens to equal the four bytes a pixel takes; the stride of width × 4
// comes from the pixel size, not from this constant.
inline constexpr int kBitmapBgra = 4;
// The render constants are separate bits joined with |: all four together are 0x819.
inline constexpr int kRenderAnnotations = 0x01;
inline constexpr int kRenderGrayscale = 0x08;
// Swaps red and blue as PDFium writes, so a BGRA bitmap ends up with red in the first byte of each
// pixel. FPDFBitmap_FillRect takes no flags, so a fill colour has to be swapped beforehand.
inline constexpr int kRenderReverseByteOrder = 0x10;
inline constexpr int kRenderPrinting = 0x800;
// A mask to be tested with &, not compared: flags of 6 have it set together with another bit.
inline constexpr int kAnnotationFlagHidden = 2;
// Object types are plain numbers to compare with ==. Tested as bits, 3 and 5 would overlap.
inline constexpr int kPageObjectImage = 3;
// An object that holds others, reached through FPDFFormObj_CountObjects and FPDFFormObj_GetObject;
// a walk over the page's own list does not enter it. It is unrelated to form fields.
inline constexpr int kPageObjectForm = 5;
// What a progressive render answers: more to draw, or done.
inline constexpr int kRenderToBeContinued = 1;

// IFSDK_PAUSE, asked between batches of page objects whether a progressive render
// stops for now.
struct Pause {
  int version;  // 1
  // Non-zero stops the render with kRenderToBeContinued, zero lets it go on. PDFium passes the
  // record itself, which is how the callback gets to user.
  Bool (*NeedToPauseNow)(Pause* self);
  // Left alone by PDFium; the renderer keeps the address of its cancel flag here, or null when
  // there is none.
  void* user;
};

// The function types, one per bound function, named as PDFium names them.
extern "C" {
using FPDF_InitLibrary_t = void();
using FPDF_SetSystemFontInfo_t = void(SystemFontInfo* font_info);
using FPDF_LoadCustomDocument_t = Document*(FileAccess* file_access, ByteString password);
using FPDF_GetLastError_t = unsigned long();
using FPDF_GetPageCount_t = int(Document* document);
using FPDF_CloseDocument_t = void(Document* document);
using FPDFDOC_InitFormFillEnvironment_t = FormHandle*(Document* document, FormFillInfo* info);
using FPDF_GetFormType_t = int(Document* document);
using FPDFDOC_ExitFormFillEnvironment_t = void(FormHandle* form);
using FPDF_LoadPage_t = Page*(Document* document, int page_index);
using FPDF_ClosePage_t = void(Page* page);
using FPDF_GetPageWidthF_t = float(Page* page);
using FPDF_GetPageHeightF_t = float(Page* page);
using FPDFPage_GetRotation_t = int(Page* page);
using FPDFBitmap_CreateEx_t = Bitmap*(int width, int height, int format, void* first_scan,
                                      int stride);
using FPDFBitmap_FillRect_t = Bool(Bitmap* bitmap, int left, int top, int width, int height,
                                   Dword color);
using FPDFBitmap_Destroy_t = void(Bitmap* bitmap);
using FPDF_RenderPageBitmapWithMatrix_t = void(Bitmap* bitmap, Page* page, const Matrix* matrix,
                                               const RectF* clipping, int flags);
using FPDF_RenderPageBitmap_t = void(Bitmap* bitmap, Page* page, int start_x, int start_y,
                                     int size_x, int size_y, int rotate, int flags);
using FPDF_RenderPageBitmap_Start_t = int(Bitmap* bitmap, Page* page, int start_x, int start_y,
                                           int size_x, int size_y, int rotate, int flags,
                                           Pause* pause);
using FPDF_RenderPage_Continue_t = int(Page* page, Pause* pause);
using FPDF_RenderPage_Close_t = void(Page* page);
using FPDF_FFLDraw_t = void(FormHandle* form, Bitmap* bitmap, Page* page, int start_x,
                            int start_y, int size_x, int size_y, int rotate, int flags);
using FPDFPage_GetAnnot_t = Annotation*(Page* page, int index);
using FPDFPage_GetAnnotCount_t = int(Page* page);
using FPDFPage_CloseAnnot_t = void(Annotation* annotation);
using FPDFAnnot_GetFlags_t = int(Annotation* annotation);
using FPDFAnnot_SetFlags_t = Bool(Annotation* annotation, int flags);
using FPDFPage_GetCropBox_t = Bool(Page* page, float* left, float* bottom, float* right,
                                   float* top);
using FPDFPage_GetMediaBox_t = Bool(Page* page, float* left, float* bottom, float* right,
                                    float* top);
using FPDFAnnot_GetRect_t = Bool(Annotation* annotation, RectF* rect);
using FPDFPage_CountObjects_t = int(Page* page);
using FPDFPage_GetObject_t = PageObject*(Page* page, int index);
using FPDFPageObj_GetType_t = int(PageObject* object);
using FPDFPageObj_GetRotatedBounds_t = Bool(PageObject* object, QuadPointsF* quad);
using FPDFPageObj_GetBounds_t = Bool(PageObject* object, float* left, float* bottom,
                                     float* right, float* top);
using FPDFPageObj_GetMatrix_t = Bool(PageObject* object, Matrix* matrix);
using FPDFPageObj_HasTransparency_t = Bool(PageObject* object);
using FPDFFormObj_CountObjects_t = int(PageObject* form);
using FPDFFormObj_GetObject_t = PageObject*(PageObject* form, unsigned long index);
using FPDFImageObj_GetImageMetadata_t = Bool(PageObject* image, Page* page,
                                             ImageMetadata* metadata);
using FPDFImageObj_GetRenderedBitmap_t = Bitmap*(Document* document, Page* page,
                                                 PageObject* image);
using FPDFBitmap_GetFormat_t = int(Bitmap* bitmap);
using FPDFBitmap_GetWidth_t = int(Bitmap* bitmap);
using FPDFBitmap_GetHeight_t = int(Bitmap* bitmap);
using FPDFBitmap_GetBuffer_t = void*(Bitmap* bitmap);
using FPDFBitmap_GetStride_t = int(Bitmap* bitmap);
}

}  // namespace osmirapdf::render::pdfium
