/*
 * Turns drawing operations into PDF form XObjects held in an object store. begin_canvas opens a
 * canvas, callers then add content, fonts and XObjects to it, and finish_canvas packs these into a
 * compressed stream with its resources and returns the new object's id. Names used in the content
 * must match the keys in the resource dictionaries, which is why both sides use the same fixed or
 * numbered names. The remaining functions write colours and text state, build font resources, wrap
 * an existing XObject and look resources up.
 */
#include "osmirapdf/build/appearance/canvas.hpp"

#include <string>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/syntax/filters.hpp"
#include "osmirapdf/syntax/number_text.hpp"

namespace osmirapdf::build {

using syntax::Dictionary;
using syntax::Name;
using syntax::Object;

namespace {

// Appends without looking for an existing key, so a caller must put each key only once.
void put(Dictionary& dict, const char* key, Object value) { dict.push_back({Name(key), std::move(value)}); }

// No Matrix entry is written, so the form uses the identity matrix that PDF assumes by default.
Dictionary form_dictionary(const CanvasBox& box, Dictionary resources) {
  Dictionary dict;
  put(dict, "Type", Name("XObject"));
  put(dict, "Subtype", Name("Form"));
  put(dict, "BBox", box_array(box));
  put(dict, "Resources", std::move(resources));
  return dict;
}

std::expected<syntax::ObjectId, cos::ReadError> add_form(cos::ObjectStore& store, Dictionary dict,
                                                         std::string_view data) {
  return store.add_object(Object(syntax::flate_encode_stream(std::move(dict), data)));
}

// PDF tells stroke from fill by letter case: upper-case operators set the stroke colour,
// lower-case ones the fill. The last branch takes every remaining alternative as CMYK.
void write_colour(const content::Colour& colour, ContentWriter& content, bool stroke) {
  std::visit(
      [&](const auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, content::colour::Gray>) {
          content.op(stroke ? "G" : "g", {c.gray});
        } else if constexpr (std::is_same_v<C, content::colour::Rgb>) {
          content.op(stroke ? "RG" : "rg", {c.r, c.g, c.b});
        } else {
          content.op(stroke ? "K" : "k", {c.c, c.m, c.y, c.k});
        }
      },
      colour);
}

}  // namespace

AppearanceCanvas begin_canvas(CanvasBox box, double opacity, bool multiply) {
  AppearanceCanvas canvas{.content = {}, .fonts = {}, .xobjects = {}, .graphics_state = std::nullopt, .box = box};
  // An opacity of 1 or more needs no graphics state. With 0.5 and no multiply, the state holds CA
  // and ca at 0.5 and no BM; with 1 and multiply, it holds BM alone.
  const bool translucent = opacity < 1;
  if (translucent || multiply) {
    Dictionary state;
    put(state, "Type", Name("ExtGState"));
    if (translucent) {
      put(state, "CA", content::number_operand(opacity));
      put(state, "ca", content::number_operand(opacity));
    }
    if (multiply) put(state, "BM", Name("Multiply"));
    canvas.graphics_state = std::move(state);
    // Written before any drawing so that it governs everything that follows. finish_canvas
    // registers the state under this same name; changing one without the other leaves the operator
    // pointing at nothing.
    canvas.content.name("GS0").op("gs");
  }
  return canvas;
}

std::expected<FinishedCanvas, cos::ReadError> finish_canvas(AppearanceCanvas canvas, cos::ObjectStore& store) {
  Dictionary resources;
  if (canvas.graphics_state) {
    Dictionary states;
    put(states, "GS0", std::move(*canvas.graphics_state));
    put(resources, "ExtGState", std::move(states));
  }
  // Categories without entries are left out, so a plain canvas gets an empty Resources dictionary.
  if (!canvas.fonts.empty()) put(resources, "Font", std::move(canvas.fonts));
  if (!canvas.xobjects.empty()) put(resources, "XObject", std::move(canvas.xobjects));
  std::string data = canvas.content.take();
  // Emptiness is tested first because back() on an empty string is undefined.
  if (!data.empty() && data.back() == '\n') data.pop_back();
  auto id = add_form(store, form_dictionary(canvas.box, std::move(resources)), data);
  if (!id) return std::unexpected(std::move(id.error()));
  return FinishedCanvas{.id = *id, .box = canvas.box};
}

// Makes a new form that draws the target through the matrix. The name appears both in the Do
// operator and as the resource key, so the two always agree, and the target is referenced, not
// copied. q and Q keep the matrix change from outlasting the drawing.
std::expected<syntax::ObjectId, cos::ReadError> wrap_xobject(cos::ObjectStore& store, std::string_view name,
                                                             syntax::ObjectId target, const model::Matrix& matrix,
                                                             CanvasBox box) {
  ContentWriter content;
  content.op("q");
  content.op("cm", {matrix.a, matrix.b, matrix.c, matrix.d, matrix.e, matrix.f});
  content.name(name).op("Do");
  content.op("Q");
  Dictionary xobjects;
  xobjects.push_back({Name(syntax::Bytes(name)), Object(target)});
  Dictionary resources;
  put(resources, "XObject", std::move(xobjects));
  return add_form(store, form_dictionary(box, std::move(resources)), content.text());
}

void write_stroke_colour(const content::Colour& colour, ContentWriter& content) { write_colour(colour, content, true); }
void write_fill_colour(const content::Colour& colour, ContentWriter& content) { write_colour(colour, content, false); }

// Corners are written in the order given, without sorting, so the caller supplies the lower left
// one first.
syntax::Array box_array(const CanvasBox& box) {
  return {content::number_operand(box.x0), content::number_operand(box.y0), content::number_operand(box.x1),
          content::number_operand(box.y1)};
}

// Standard fonts are keyed S plus their position in the list, embedded ones E plus their own key
// number: the first standard font is S0, and an embedded font with key 7 is E7. Text that selects
// a font has to use these names, so reordering list.standard after the text is written would
// switch fonts. Standard fonts are added to the store here; embedded ones already have an id.
std::expected<Dictionary, cos::ReadError> standard_font_resources(const FontResourceList& list,
                                                                  cos::ObjectStore& store) {
  Dictionary fonts;
  for (std::size_t p = 0; p < list.standard.size(); ++p) {
    Dictionary font;
    put(font, "Type", Name("Font"));
    put(font, "Subtype", Name("Type1"));
    put(font, "BaseFont", Name(syntax::BytesView(text::standard_font_entry(list.standard[p]).name)));
    // Symbol and ZapfDingbats keep their own encoding: under WinAnsiEncoding a reader
    // looks their codes up by Latin glyph names they lack and draws nothing.
    if (list.standard[p] != text::kSymbolFont && list.standard[p] != text::kZapfDingbatsFont) {
      put(font, "Encoding", Name("WinAnsiEncoding"));
    }
    auto id = store.add_object(Object(std::move(font)));
    if (!id) return std::unexpected(std::move(id.error()));
    std::string key = "S";
    syntax::append_uint64(key, p);
    fonts.push_back({Name(std::move(key)), Object(*id)});
  }
  for (const auto& [key_number, id] : list.embedded) {
    std::string key = "E";
    syntax::append_uint64(key, key_number);
    fonts.push_back({Name(std::move(key)), Object(id)});
  }
  return fonts;
}

// The six values go out in array order, as the operands a to f of Tm.
void set_text_matrix(ContentWriter& content, const std::array<float, 6>& matrix) {
  for (const float value : matrix) content.number(value);
  content.op("Tm");
}

void select_font(ContentWriter& content, std::string_view name, float size) {
  content.name(name).number(size).op("Tf");
}

// Nullopt means the resource is not there, including when the category is not a dictionary; an
// error means the category could not be resolved.
std::expected<std::optional<Object>, cos::ReadError> find_resource(const cos::ObjectStore& store,
                                                                   const Dictionary* resources,
                                                                   std::string_view category, std::string_view name) {
  if (resources == nullptr) return std::nullopt;
  const Object* entry = syntax::dict_get(*resources, category);
  if (entry == nullptr) return std::nullopt;
  // The category may be an indirect reference, so it is resolved before it is read. The entry
  // found inside it is returned as it stands and may itself still be a reference.
  auto resolved = cos::resolve(store.reader(), *entry);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  const Dictionary* dict = resolved->get().as_dictionary();
  if (const syntax::Stream* stream = resolved->get().as_stream()) dict = &stream->dict();
  if (dict == nullptr) return std::nullopt;
  const Object* found = syntax::dict_get(*dict, name);
  if (found == nullptr) return std::nullopt;
  return *found;
}

}  // namespace osmirapdf::build
