/*
 * Builds the appearance of a stamp annotation: a standard stamp with built-in lettering, a dynamic
 * stamp with lines of text in standard fonts, or an image. stamp_appearance lays the stamp out in
 * an upright frame of a by b units with its origin at the lower left, and one matrix maps that
 * frame onto the rectangle for the rotation. The drawing functions therefore know nothing of
 * rotation. The frame must be drawn before the text, because draw_stamp_frame also sets the fill
 * colour that the text is painted with. Fonts and images are added to the canvas under the
 * resource names that the drawing code has written.
 */
#include "osmirapdf/build/appearance/stamps.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "osmirapdf/build/appearance/standard_text.hpp"
#include "osmirapdf/model/geometry.hpp"

namespace osmirapdf::build {

namespace {

namespace colour = content::colour;

// Indexed by the numeric value of StandardStamp, so the rows must stay in the order of that
// enumeration. The text in capitals is what draw_lettering receives, so it may use only characters
// that kLettering holds; others would be dropped without notice.
constexpr std::array<StandardStampInfo, 16> kStandardStamps{{
    {"Approved", "APPROVED", "Approved", StampColourClass::Green},
    {"Experimental", "EXPERIMENTAL", "Experimental", StampColourClass::Blue},
    {"NotApproved", "NOT APPROVED", "Not approved", StampColourClass::Red},
    {"AsIs", "AS IS", "As is", StampColourClass::Blue},
    {"Expired", "EXPIRED", "Expired", StampColourClass::Red},
    {"NotForPublicRelease", "NOT FOR PUBLIC RELEASE", "Not for public release", StampColourClass::Red},
    {"Confidential", "CONFIDENTIAL", "Confidential", StampColourClass::Red},
    {"Final", "FINAL", "Final", StampColourClass::Green},
    {"Sold", "SOLD", "Sold", StampColourClass::Green},
    {"Departmental", "DEPARTMENTAL", "Departmental", StampColourClass::Blue},
    {"ForComment", "FOR COMMENT", "For comment", StampColourClass::Blue},
    {"TopSecret", "TOP SECRET", "Top secret", StampColourClass::Red},
    {"Draft", "DRAFT", "Draft", StampColourClass::Blue},
    {"ForPublicRelease", "FOR PUBLIC RELEASE", "For public release", StampColourClass::Green},
    {"Reviewed", "REVIEWED", "Reviewed", StampColourClass::Green},
    {"Void", "VOID", "Void", StampColourClass::Red},
}};

// The lettering: bold sans-serif capitals 651 units high, in thousandths of the text
// size, baseline at 0. Outlines run clockwise and counters anticlockwise, so that one
// nonzero fill of every outline leaves the counters open.
namespace lettering {
// One glyph's outline commands, each its code (0 move to, 1 line to, 2 curve to, 3 close)
// and the coordinates of its points.
constexpr std::int16_t kHyphen[] = {0, 43, 201, 1, 43, 305, 1, 289, 305, 1, 289, 201, 3};
// Two outlines, as in the other letters with a counter. "0, 206, 651" moves to (206, 651) and the
// first 3 closes the outer shape; the next 0 starts the triangle of the counter, which runs the
// opposite way.
constexpr std::int16_t kA[] = {0, 206, 651, 1, 366, 651, 1, 572, 0, 1, 422, 0, 1, 389, 110, 1, 183, 110, 1, 150, 0, 1, 0, 0, 3, 0, 216, 225, 1, 356, 225, 1, 286, 460, 3};
// The round parts are runs of short straight lines, not curve commands.
constexpr std::int16_t kB[] = {0, 77, 651, 1, 370, 651, 1, 393, 649, 1, 414, 642, 1, 435, 630, 1, 454, 615, 1, 470, 595, 1, 483, 573, 1, 492, 549, 1, 498, 523, 1, 500, 496, 1, 498, 468, 1, 492, 442, 1, 483, 418, 1, 470, 396, 1, 454, 376, 1, 435, 361, 1, 414, 349, 1, 393, 342, 1, 370, 340, 1, 390, 340, 1, 416, 337, 1, 441, 330, 1, 465, 317, 1, 486, 300, 1, 505, 279, 1, 520, 255, 1, 531, 228, 1, 538, 200, 1, 540, 170, 1, 538, 140, 1, 531, 112, 1, 520, 85, 1, 505, 61, 1, 486, 40, 1, 465, 23, 1, 441, 10, 1, 416, 3, 1, 390, 0, 1, 77, 0, 3, 0, 224, 110, 1, 375, 110, 1, 384, 111, 1, 392, 115, 1, 400, 120, 1, 407, 128, 1, 413, 137, 1, 418, 148, 1, 422, 159, 1, 424, 172, 1, 425, 185, 1, 424, 198, 1, 422, 211, 1, 418, 222, 1, 413, 233, 1, 407, 242, 1, 400, 250, 1, 392, 255, 1, 384, 259, 1, 375, 260, 1, 224, 260, 3, 0, 224, 400, 1, 360, 400, 1, 368, 401, 1, 375, 404, 1, 382, 409, 1, 389, 416, 1, 394, 425, 1, 399, 435, 1, 402, 446, 1, 404, 458, 1, 405, 470, 1, 404, 482, 1, 402, 494, 1, 399, 505, 1, 394, 515, 1, 389, 524, 1, 382, 531, 1, 375, 536, 1, 368, 539, 1, 360, 540, 1, 224, 540, 3};
constexpr std::int16_t kC[] = {0, 389, 464, 1, 372, 486, 1, 353, 503, 1, 333, 514, 1, 312, 520, 1, 290, 520, 1, 269, 514, 1, 249, 503, 1, 230, 486, 1, 213, 464, 1, 199, 438, 1, 189, 408, 1, 181, 376, 1, 177, 343, 1, 177, 308, 1, 181, 275, 1, 189, 243, 1, 199, 213, 1, 213, 187, 1, 230, 165, 1, 249, 148, 1, 269, 137, 1, 290, 131, 1, 312, 131, 1, 333, 137, 1, 353, 148, 1, 372, 165, 1, 389, 187, 1, 493, 95, 1, 456, 59, 1, 416, 30, 1, 371, 11, 1, 325, 1, 1, 277, 1, 1, 231, 11, 1, 186, 30, 1, 146, 59, 1, 109, 95, 1, 79, 139, 1, 55, 188, 1, 39, 241, 1, 31, 297, 1, 31, 354, 1, 39, 410, 1, 55, 463, 1, 79, 512, 1, 109, 556, 1, 146, 592, 1, 186, 621, 1, 231, 640, 1, 277, 650, 1, 325, 650, 1, 371, 640, 1, 416, 621, 1, 456, 592, 1, 493, 556, 3};
constexpr std::int16_t kD[] = {0, 77, 651, 1, 330, 651, 1, 376, 646, 1, 421, 631, 1, 462, 607, 1, 500, 575, 1, 533, 535, 1, 559, 488, 1, 579, 437, 1, 591, 382, 1, 595, 326, 1, 591, 269, 1, 579, 214, 1, 559, 163, 1, 533, 116, 1, 500, 76, 1, 462, 44, 1, 421, 20, 1, 376, 5, 1, 330, 0, 1, 77, 0, 3, 0, 224, 124, 1, 310, 124, 1, 333, 127, 1, 354, 136, 1, 375, 151, 1, 394, 171, 1, 410, 196, 1, 423, 225, 1, 432, 257, 1, 438, 291, 1, 440, 326, 1, 438, 360, 1, 432, 394, 1, 423, 426, 1, 410, 455, 1, 394, 480, 1, 375, 500, 1, 354, 515, 1, 333, 524, 1, 310, 527, 1, 224, 527, 3};
constexpr std::int16_t kE[] = {0, 77, 651, 1, 495, 651, 1, 495, 527, 1, 224, 527, 1, 224, 385, 1, 460, 385, 1, 460, 270, 1, 224, 270, 1, 224, 124, 1, 500, 124, 1, 500, 0, 1, 77, 0, 3};
constexpr std::int16_t kF[] = {0, 77, 651, 1, 490, 651, 1, 490, 527, 1, 224, 527, 1, 224, 380, 1, 460, 380, 1, 460, 260, 1, 224, 260, 1, 224, 0, 1, 77, 0, 3};
constexpr std::int16_t kG[] = {0, 445, 451, 1, 427, 475, 1, 406, 494, 1, 382, 509, 1, 357, 518, 1, 331, 521, 1, 305, 519, 1, 280, 511, 1, 256, 497, 1, 234, 478, 1, 215, 455, 1, 200, 429, 1, 188, 399, 1, 180, 367, 1, 177, 333, 1, 178, 300, 1, 184, 267, 1, 194, 236, 1, 208, 208, 1, 225, 183, 1, 245, 162, 1, 268, 146, 1, 293, 136, 1, 319, 130, 1, 345, 131, 1, 370, 137, 1, 395, 149, 1, 417, 166, 1, 437, 188, 1, 454, 214, 1, 467, 243, 1, 467, 235, 1, 340, 235, 1, 340, 340, 1, 628, 340, 1, 628, 325, 1, 623, 269, 1, 610, 214, 1, 588, 163, 1, 558, 116, 1, 521, 76, 1, 478, 44, 1, 431, 20, 1, 381, 5, 1, 329, 0, 1, 277, 5, 1, 227, 20, 1, 179, 44, 1, 137, 76, 1, 100, 116, 1, 70, 163, 1, 48, 214, 1, 35, 269, 1, 30, 326, 1, 35, 382, 1, 48, 437, 1, 70, 488, 1, 100, 535, 1, 137, 575, 1, 180, 607, 1, 227, 631, 1, 277, 646, 1, 329, 651, 1, 381, 646, 1, 431, 631, 1, 478, 607, 1, 521, 575, 1, 558, 535, 3};
constexpr std::int16_t kH[] = {0, 77, 651, 1, 224, 651, 1, 224, 390, 1, 450, 390, 1, 450, 651, 1, 597, 651, 1, 597, 0, 1, 450, 0, 1, 450, 265, 1, 224, 265, 1, 224, 0, 1, 77, 0, 3};
constexpr std::int16_t kI[] = {0, 77, 0, 1, 77, 651, 1, 224, 651, 1, 224, 0, 3};
constexpr std::int16_t kJ[] = {0, 290, 651, 1, 437, 651, 1, 437, 220, 1, 434, 182, 1, 426, 145, 1, 412, 110, 1, 393, 79, 1, 370, 51, 1, 344, 29, 1, 314, 13, 1, 282, 3, 1, 250, 0, 1, 218, 3, 1, 186, 13, 1, 157, 29, 1, 130, 51, 1, 107, 79, 1, 88, 110, 1, 74, 145, 1, 66, 182, 1, 63, 220, 1, 63, 250, 1, 205, 250, 1, 206, 203, 1, 208, 187, 1, 211, 172, 1, 215, 158, 1, 220, 146, 1, 226, 137, 1, 233, 130, 1, 240, 125, 1, 248, 124, 1, 255, 125, 1, 262, 130, 1, 269, 137, 1, 275, 146, 1, 280, 158, 1, 284, 172, 1, 287, 187, 1, 289, 203, 1, 290, 220, 3};
constexpr std::int16_t kK[] = {0, 77, 651, 1, 224, 651, 1, 224, 410, 1, 430, 651, 1, 600, 651, 1, 385, 365, 1, 615, 0, 1, 450, 0, 1, 290, 265, 1, 224, 190, 1, 224, 0, 1, 77, 0, 3};
constexpr std::int16_t kL[] = {0, 77, 0, 1, 77, 651, 1, 224, 651, 1, 224, 124, 1, 482, 124, 1, 482, 0, 3};
constexpr std::int16_t kM[] = {0, 70, 651, 1, 263, 651, 1, 381, 215, 1, 500, 651, 1, 693, 651, 1, 693, 0, 1, 558, 0, 1, 558, 450, 1, 438, 0, 1, 325, 0, 1, 205, 450, 1, 205, 0, 1, 70, 0, 3};
constexpr std::int16_t kN[] = {0, 77, 651, 1, 215, 651, 1, 453, 235, 1, 453, 651, 1, 588, 651, 1, 588, 0, 1, 450, 0, 1, 212, 420, 1, 212, 0, 1, 77, 0, 3};
constexpr std::int16_t kO[] = {0, 649, 269, 1, 635, 214, 1, 612, 163, 1, 581, 116, 1, 543, 76, 1, 498, 44, 1, 449, 20, 1, 396, 5, 1, 342, 0, 1, 288, 5, 1, 235, 20, 1, 186, 44, 1, 141, 76, 1, 103, 116, 1, 72, 163, 1, 49, 214, 1, 35, 269, 1, 30, 326, 1, 35, 382, 1, 49, 437, 1, 72, 488, 1, 103, 535, 1, 141, 575, 1, 186, 607, 1, 235, 631, 1, 288, 646, 1, 342, 651, 1, 396, 646, 1, 449, 631, 1, 498, 607, 1, 543, 575, 1, 581, 535, 1, 612, 488, 1, 635, 437, 1, 649, 382, 1, 654, 326, 3, 0, 507, 326, 1, 504, 359, 1, 497, 392, 1, 485, 423, 1, 468, 451, 1, 448, 475, 1, 424, 495, 1, 398, 509, 1, 371, 518, 1, 342, 521, 1, 313, 518, 1, 286, 509, 1, 260, 495, 1, 236, 475, 1, 216, 451, 1, 199, 423, 1, 187, 392, 1, 180, 359, 1, 177, 326, 1, 180, 292, 1, 187, 259, 1, 199, 228, 1, 216, 200, 1, 236, 176, 1, 259, 156, 1, 286, 142, 1, 313, 133, 1, 342, 130, 1, 371, 133, 1, 398, 142, 1, 424, 156, 1, 448, 176, 1, 468, 200, 1, 485, 228, 1, 497, 259, 1, 504, 292, 3};
constexpr std::int16_t kP[] = {0, 77, 651, 1, 340, 651, 1, 378, 648, 1, 416, 638, 1, 450, 623, 1, 482, 602, 1, 509, 576, 1, 531, 546, 1, 548, 512, 1, 558, 477, 1, 561, 440, 1, 558, 404, 1, 548, 369, 1, 531, 335, 1, 509, 305, 1, 482, 279, 1, 450, 258, 1, 416, 243, 1, 378, 233, 1, 340, 230, 1, 224, 230, 1, 224, 0, 1, 77, 0, 3, 0, 224, 350, 1, 320, 350, 1, 336, 351, 1, 351, 355, 1, 365, 362, 1, 378, 371, 1, 389, 382, 1, 398, 395, 1, 405, 410, 1, 409, 425, 1, 410, 440, 1, 409, 456, 1, 405, 471, 1, 398, 486, 1, 389, 499, 1, 378, 510, 1, 365, 519, 1, 351, 526, 1, 336, 530, 1, 320, 531, 1, 224, 531, 3};
// The first two outlines are those of kO. The third is the tail, clockwise like the outer one, so
// where it crosses the bowl or the counter the nonzero fill paints it instead of cutting it out.
// It dips to -10, just under the baseline.
constexpr std::int16_t kQ[] = {0, 649, 269, 1, 635, 214, 1, 612, 163, 1, 581, 116, 1, 543, 76, 1, 498, 44, 1, 449, 20, 1, 396, 5, 1, 342, 0, 1, 288, 5, 1, 235, 20, 1, 186, 44, 1, 141, 76, 1, 103, 116, 1, 72, 163, 1, 49, 214, 1, 35, 269, 1, 30, 326, 1, 35, 382, 1, 49, 437, 1, 72, 488, 1, 103, 535, 1, 141, 575, 1, 186, 607, 1, 235, 631, 1, 288, 646, 1, 342, 651, 1, 396, 646, 1, 449, 631, 1, 498, 607, 1, 543, 575, 1, 581, 535, 1, 612, 488, 1, 635, 437, 1, 649, 382, 1, 654, 326, 3, 0, 507, 326, 1, 504, 359, 1, 497, 392, 1, 485, 423, 1, 468, 451, 1, 448, 475, 1, 424, 495, 1, 398, 509, 1, 371, 518, 1, 342, 521, 1, 313, 518, 1, 286, 509, 1, 260, 495, 1, 236, 475, 1, 216, 451, 1, 199, 423, 1, 187, 392, 1, 180, 359, 1, 177, 326, 1, 180, 292, 1, 187, 259, 1, 199, 228, 1, 216, 200, 1, 236, 176, 1, 259, 156, 1, 286, 142, 1, 313, 133, 1, 342, 130, 1, 371, 133, 1, 398, 142, 1, 424, 156, 1, 448, 176, 1, 468, 200, 1, 485, 228, 1, 497, 259, 1, 504, 292, 3, 0, 490, 250, 1, 575, 160, 1, 680, 70, 1, 610, -10, 1, 500, 95, 1, 400, 190, 3};
constexpr std::int16_t kR[] = {0, 77, 651, 1, 340, 651, 1, 377, 648, 1, 412, 639, 1, 446, 625, 1, 476, 606, 1, 502, 582, 1, 524, 554, 1, 540, 523, 1, 551, 490, 1, 555, 456, 1, 553, 422, 1, 545, 389, 1, 531, 357, 1, 511, 328, 1, 486, 303, 1, 455, 270, 1, 605, 0, 1, 430, 0, 1, 300, 240, 1, 224, 240, 1, 224, 0, 1, 77, 0, 3, 0, 224, 360, 1, 325, 360, 1, 340, 361, 1, 354, 365, 1, 368, 372, 1, 380, 380, 1, 390, 391, 1, 399, 404, 1, 405, 418, 1, 409, 432, 1, 410, 448, 1, 409, 463, 1, 405, 477, 1, 399, 491, 1, 390, 504, 1, 380, 515, 1, 368, 523, 1, 354, 530, 1, 340, 534, 1, 325, 535, 1, 224, 535, 3};
constexpr std::int16_t kS[] = {0, 50, 124, 1, 356, 124, 1, 356, 275, 1, 116, 275, 1, 40, 351, 1, 40, 575, 1, 116, 651, 1, 500, 651, 1, 500, 527, 1, 200, 527, 1, 200, 376, 1, 440, 376, 1, 516, 300, 1, 516, 76, 1, 440, 0, 1, 50, 0, 3};
constexpr std::int16_t kT[] = {0, 205, 527, 1, 16, 527, 1, 16, 651, 1, 540, 651, 1, 540, 527, 1, 352, 527, 1, 352, 0, 1, 205, 0, 3};
constexpr std::int16_t kU[] = {0, 77, 651, 1, 224, 651, 1, 224, 250, 1, 226, 228, 1, 231, 207, 1, 239, 187, 1, 249, 169, 1, 263, 153, 1, 278, 141, 1, 295, 132, 1, 314, 126, 1, 332, 124, 1, 351, 126, 1, 370, 132, 1, 387, 141, 1, 402, 153, 1, 416, 169, 1, 426, 187, 1, 434, 207, 1, 439, 228, 1, 441, 250, 1, 441, 651, 1, 588, 651, 1, 588, 240, 1, 584, 198, 1, 573, 158, 1, 554, 120, 1, 528, 86, 1, 497, 56, 1, 460, 32, 1, 420, 14, 1, 377, 4, 1, 332, 0, 1, 288, 4, 1, 245, 14, 1, 205, 32, 1, 168, 56, 1, 137, 86, 1, 111, 120, 1, 92, 158, 1, 81, 198, 1, 77, 240, 3};
constexpr std::int16_t kV[] = {0, 0, 651, 1, 150, 651, 1, 278, 190, 1, 406, 651, 1, 556, 651, 1, 355, 0, 1, 201, 0, 3};
constexpr std::int16_t kW[] = {0, 0, 651, 1, 140, 651, 1, 225, 210, 1, 335, 651, 1, 479, 651, 1, 589, 210, 1, 674, 651, 1, 814, 651, 1, 660, 0, 1, 520, 0, 1, 407, 420, 1, 294, 0, 1, 154, 0, 3};
constexpr std::int16_t kX[] = {0, 10, 651, 1, 180, 651, 1, 283, 455, 1, 387, 651, 1, 557, 651, 1, 370, 330, 1, 567, 0, 1, 397, 0, 1, 283, 210, 1, 170, 0, 1, 0, 0, 1, 197, 330, 3};
constexpr std::int16_t kY[] = {0, 0, 651, 1, 165, 651, 1, 262, 425, 1, 360, 651, 1, 525, 651, 1, 336, 290, 1, 336, 0, 1, 189, 0, 1, 189, 290, 3};
constexpr std::int16_t kZ[] = {0, 30, 651, 1, 511, 651, 1, 511, 535, 1, 215, 124, 1, 520, 124, 1, 520, 0, 1, 20, 0, 1, 20, 118, 1, 318, 527, 1, 30, 527, 3};
}  // namespace lettering

// Unscoped, so that its values compare directly with the table entries. The code also fixes how
// many entries a command takes: three for a move or a line, seven for a curve, one for a close.
enum OutlineCode : std::int16_t { kMoveTo = 0, kLineTo = 1, kCurveTo = 2, kClose = 3 };

// The advance is in the same thousandths as the outline. The span refers to a constant table and
// owns nothing.
struct LetterGlyph {
  char character;
  std::uint16_t advance;
  std::span<const std::int16_t> outline;
};

// The advance includes the space at the sides of a letter: H is drawn from 77 to 597 and advances
// 674, which leaves 77 on both sides. The space has an advance but no outline.
constexpr std::array<LetterGlyph, 28> kLettering{{
    {' ', 200, {}},
    {'-', 332, lettering::kHyphen},
    {'A', 572, lettering::kA},
    {'B', 605, lettering::kB},
    {'C', 582, lettering::kC},
    {'D', 635, lettering::kD},
    {'E', 548, lettering::kE},
    {'F', 524, lettering::kF},
    {'G', 638, lettering::kG},
    {'H', 674, lettering::kH},
    {'I', 301, lettering::kI},
    {'J', 508, lettering::kJ},
    {'K', 615, lettering::kK},
    {'L', 518, lettering::kL},
    {'M', 763, lettering::kM},
    {'N', 665, lettering::kN},
    {'O', 684, lettering::kO},
    {'P', 596, lettering::kP},
    {'Q', 684, lettering::kQ},
    {'R', 613, lettering::kR},
    {'S', 556, lettering::kS},
    {'T', 556, lettering::kT},
    {'U', 665, lettering::kU},
    {'V', 556, lettering::kV},
    {'W', 814, lettering::kW},
    {'X', 567, lettering::kX},
    {'Y', 525, lettering::kY},
    {'Z', 541, lettering::kZ},
}};

// Gives null for a character outside the table, lower case included. stamp_text_width and
// draw_lettering both skip such characters, so the measured width agrees with what is drawn.
const LetterGlyph* letter_glyph(char c) {
  for (const LetterGlyph& glyph : kLettering) {
    if (glyph.character == c) return &glyph;
  }
  return nullptr;
}

// The frame's line width, and the margin the text keeps from the box's edges.
double frame_line_width(double b) { return std::clamp(0.06 * b, 0.75, 4.0); }
// The sum for two opposite edges, to be taken once from a width or a height. For b = 50 the line
// is 3 wide and the gap 6, so the result is 18.
double text_margin(double b) { return 2 * (frame_line_width(b) + 0.12 * b); }

// Writes a single line of capitals, centred in the box and scaled to fit it. The letters become
// filled paths, so this needs no font resource.
void draw_lettering(ContentWriter& content, std::string_view text, double a, double b) {
  const double w1 = stamp_text_width(text, 1);
  // Text with no known character has no width; going on would divide by zero.
  if (!(w1 > 0)) return;
  const double m = text_margin(b);
  // The smaller of two sizes, one limited by height and one by width. For "APPROVED", 4.8 wide at
  // size 1, in a box of 150 by 50, the height allows 0.62 * 32 / 0.66 = 30.06 and the width 132 /
  // 4.8 = 27.5, so 27.5 is used and the text starts at x = 9. The zero floors keep a box smaller
  // than its margin from giving a negative size.
  const double s = std::min(0.62 * std::max(0.0, b - m) / 0.66, std::max(0.0, a - m) / w1);
  double x = (a - s * w1) / 2;
  const double y = (b - 0.66 * s) / 2;
  for (const char c : text) {
    const LetterGlyph* glyph = letter_glyph(c);
    if (glyph == nullptr) continue;
    // Takes the index of an x coordinate, with its y in the next entry, and returns the point in
    // the box: scaled from thousandths and moved to the current letter.
    const auto at = [&](std::size_t i) {
      return std::pair{x + glyph->outline[i] * s / 1000, y + glyph->outline[i + 1] * s / 1000};
    };
    // The loop has no step of its own. Each case moves i past its code and coordinates, so a wrong
    // count there would read coordinates as codes.
    for (std::size_t i = 0; i < glyph->outline.size();) {
      switch (glyph->outline[i]) {
        case kMoveTo:
        case kLineTo: {
          const auto [px, py] = at(i + 1);
          content.op(glyph->outline[i] == kMoveTo ? "m" : "l", {px, py});
          i += 3;
          break;
        }
        case kCurveTo: {
          const auto [x1, y1] = at(i + 1);
          const auto [x2, y2] = at(i + 3);
          const auto [x3, y3] = at(i + 5);
          content.op("c", {x1, y1, x2, y2, x3, y3});
          i += 7;
          break;
        }
        default:
          content.op("h");
          i += 1;
          break;
      }
    }
    // Also done for the space, whose empty outline skips the loop above.
    x += glyph->advance * s / 1000;
  }
  // One fill paints all the letters, using the nonzero rule that the directions of the outlines
  // are made for.
  content.op("f");
}

StampColourClass style_class(DynamicStampStyle style) {
  switch (style) {
    case DynamicStampStyle::Green: return StampColourClass::Green;
    case DynamicStampStyle::Red: return StampColourClass::Red;
    case DynamicStampStyle::Blue: break;
  }
  // Serves Blue and also any value outside the enumerators.
  return StampColourClass::Blue;
}

// One line of a dynamic stamp, measured once so that the fitting and the drawing work from the
// same numbers. relative is its size as a share of the first line's size.
struct DynamicLine {
  std::string codes;
  text::StandardFontIndex font = 0;
  double width = 0;  // at size 1
  double relative = 1;
};

// Both are fractions of a line's own size: kAscent is the height reserved above its baseline, and
// kGap the space between the baseline above and the top of that height. A later line of size 10
// thus sits 11.5 below the one before it.
constexpr double kAscent = 0.718;
constexpr double kGap = 0.432;

std::vector<DynamicLine> dynamic_lines(const DynamicStamp& stamp) {
  // Looked up once, on the first call, and kept. If a name is not found, a fixed index takes its
  // place.
  static const text::StandardFontIndex bold = text::find_standard_font("Helvetica-Bold").value_or(5);
  static const text::StandardFontIndex regular = text::find_standard_font("Helvetica").value_or(4);
  std::vector<DynamicLine> lines;
  lines.reserve(stamp.lines.size());
  for (const std::string& text : stamp.lines) {
    // An empty list marks the first line, which is bold and full size; the lines after it are
    // regular and half size.
    DynamicLine line{.codes = win_ansi_codes(text),
                     .font = lines.empty() ? bold : regular,
                     .relative = lines.empty() ? 1.0 : 0.5};
    // The cast matters where char is signed: codes from 128 up would otherwise turn negative.
    for (const char code : line.codes) line.width += win_ansi_width(line.font, static_cast<std::uint8_t>(code));
    line.width /= 1000;
    lines.push_back(std::move(line));
  }
  return lines;
}

// Whether text was drawn, and so needs its fonts.
bool draw_dynamic_lines(ContentWriter& content, const std::vector<DynamicLine>& lines, double a, double b) {
  if (lines.empty()) return false;
  const double m = text_margin(b);
  const double available_width = std::max(0.0, a - m);
  const double available_height = std::max(0.0, b - m);
  double widest = 0;
  double relatives = 0;
  for (const DynamicLine& line : lines) {
    widest = std::max(widest, line.width * line.relative);
    relatives += line.relative;
  }
  // The height of the whole block with the first line at size 1. The first line has no gap above
  // it, so its share is taken off the gaps. Three lines have relative sizes 1, 0.5 and 0.5, which
  // gives 0.718 * 2 + 0.432 * 1 = 1.868.
  const double total = kAscent * relatives + kGap * (relatives - lines.front().relative);
  // Lines without any width would mean a division by zero below; nothing is drawn, and the false
  // result keeps the fonts out of the resources.
  if (!(widest > 0) || !(total > 0)) return false;
  const double s = std::min(available_height / total, available_width / widest);
  // The top edge of the centred block. With b = 50 and a block 32 high it is at 41.
  const double top = (b + total * s) / 2;
  content.op("BT");
  double baseline = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const DynamicLine& line = lines[i];
    const double size = line.relative * s;
    // S0 is the first line's font and S1 that of the lines after it, which share one font, so two
    // names are enough for any number of lines. stamp_appearance lists the fonts in this same
    // order.
    select_font(content, i == 0 ? "S0" : "S1", narrow(size));
    // The first baseline hangs from the top of the block; each later one is measured from the
    // baseline before it, so the lines must be handled in order.
    baseline = i == 0 ? top - kAscent * size : baseline - kGap * size - kAscent * size;
    const double x = (a - size * line.width) / 2;
    // Tm sets the position outright and does not add to the previous line's, so x and the baseline
    // are plain frame coordinates.
    set_text_matrix(content, {1, 0, 0, 1, narrow(x), narrow(baseline)});
    content.string(line.codes).op("Tj");
  }
  content.op("ET");
  return true;
}

}  // namespace

content::Colour stamp_class_colour(StampColourClass colour_class) {
  switch (colour_class) {
    case StampColourClass::Green: return colour::Rgb{0.09, 0.47, 0.2};
    case StampColourClass::Red: return colour::Rgb{0.76, 0.11, 0.11};
    case StampColourClass::Blue: break;
  }
  // Blue is also the answer for a value outside the enumerators.
  return colour::Rgb{0.11, 0.27, 0.66};
}

const StandardStampInfo& standard_stamp_info(StandardStamp stamp) {
  const auto index = static_cast<std::size_t>(stamp);
  // A value outside the table, negative ones included since the cast makes them very large, falls
  // back to the first row. The reference is to a constant table and stays valid.
  return kStandardStamps[index < kStandardStamps.size() ? index : 0];
}

// Adds the advances and scales them from thousandths. "AS IS" is 572 + 556 + 200 + 301 + 556 =
// 2185, so at size 10 it is 21.85 wide. Text with no known character gives 0.
double stamp_text_width(std::string_view text, double size) {
  double advance = 0;
  for (const char c : text) {
    if (const LetterGlyph* glyph = letter_glyph(c)) advance += glyph->advance;
  }
  return advance * size / 1000;
}

// Draws a rectangle with rounded corners. The fill colour is not used by the frame itself but
// stays set for the text that follows.
void draw_stamp_frame(ContentWriter& content, const content::Colour& colour, double a, double b) {
  write_stroke_colour(colour, content);
  write_fill_colour(colour, content);
  const double lw = frame_line_width(b);
  content.op("w", {lw});
  // Half of a stroke falls on either side of its path, so the path is drawn in by half the line
  // width and the outer edge of the frame meets the edge of the box.
  const double t = lw / 2;
  // The corner radius is 0.18 of the shorter side, held to half of what the line leaves free so
  // that opposite corners cannot overlap, and to 0 in a box thinner than its line. For 150 by 50
  // it is the least of 9, 73.5 and 23.5, which is 9.
  const double r = std::max(0.0, std::min({0.18 * std::min(a, b), (a - lw) / 2, (b - lw) / 2}));
  // The control distance that makes a cubic curve follow a quarter circle of radius r.
  const double k = 0.55228475 * r;
  // Starts just after the lower left corner and goes round counter-clockwise, a side and then a
  // corner each time.
  content.op("m", {t + r, t});
  content.op("l", {a - t - r, t});
  content.op("c", {a - t - r + k, t, a - t, t + r - k, a - t, t + r});
  content.op("l", {a - t, b - t - r});
  content.op("c", {a - t, b - t - r + k, a - t - r + k, b - t, a - t - r, b - t});
  content.op("l", {t + r, b - t});
  content.op("c", {t + r - k, b - t, t, b - t - r + k, t, b - t - r});
  content.op("l", {t, t + r});
  content.op("c", {t, t + r - k, t + r - k, t, t + r, t});
  content.op("h");
  content.op("S");
}

// Fits the image into the box with its proportions kept, and centres it. An image of 400 by 200 in
// a box of 150 by 50 is scaled by 0.25 to 100 by 50, with 25 free on the left and right.
void draw_stamp_image(ContentWriter& content, const DecodedImage& image, double a, double b) {
  // Orientations 5 to 8 include a quarter turn, so the stored width is the height as seen.
  const bool transposed = image.orientation >= 5 && image.orientation <= 8;
  const double wd = transposed ? image.height : image.width;
  const double ht = transposed ? image.width : image.height;
  // An image without area draws nothing; its size is a divisor in the next step.
  if (!(wd > 0) || !(ht > 0)) return;
  const double g = std::min(a / wd, b / ht);
  const model::Matrix upright = upright_matrix(image.orientation);
  content.op("q");
  // PDF draws an image in a unit square, and the cm written last acts on it first. So the
  // orientation is put right within the unit square, and only then is the result scaled and moved.
  // Exchanging the two lines would apply the orientation to the scaled image.
  content.op("cm", {wd * g, 0, 0, ht * g, (a - wd * g) / 2, (b - ht * g) / 2});
  content.op("cm", {upright.a, upright.b, upright.c, upright.d, upright.e, upright.f});
  content.name("Im0").op("Do");
  content.op("Q");
}

// Null means that there is nothing to draw: no blobs were given, the id is not among them, or its
// entry is empty. The caller tests the decoded result in the same way.
SharedImage stamp_image(const ImageStamp& stamp, const EditBlobs* blobs) {
  if (blobs == nullptr) return nullptr;
  const auto found = blobs->find(stamp.image);
  if (found == blobs->end() || found->second == nullptr) return nullptr;
  return decode_image(*found->second);
}

std::expected<FinishedCanvas, BuildError> stamp_appearance(cos::ObjectStore& store, const annot_spec::Stamp& stamp,
                                                           const AnnotationAppearanceRequest& request) {
  const WireRect& rect = stamp.rect;
  const double w = rect.x1 - rect.x0;
  const double h = rect.y1 - rect.y0;
  // Maps the upright frame onto the rectangle; quarter turns exchange the frame's sides. For a
  // rectangle from (100, 200) to (150, 350) turned by 90, a is 150 and b is 50. Frame point (0, 0)
  // goes to (150, 200) and (150, 0) to (150, 350), so text runs up the right-hand edge. A rotation
  // other than 90, 180 or 270 is drawn upright.
  model::Matrix matrix{1, 0, 0, 1, rect.x0, rect.y0};
  double a = w;
  double b = h;
  switch (stamp.rotation) {
    case 90: matrix = {0, 1, -1, 0, rect.x1, rect.y0}; std::swap(a, b); break;
    case 180: matrix = {-1, 0, 0, -1, rect.x1, rect.y1}; break;
    case 270: matrix = {0, -1, 1, 0, rect.x0, rect.y1}; std::swap(a, b); break;
    default: break;
  }
  AppearanceCanvas canvas = begin_canvas({rect.x0, rect.y0, rect.x1, rect.y1}, request.opacity, false);
  ContentWriter& content = canvas.content;
  // The q is matched by the Q near the end. An error return in between gives up the canvas, so the
  // unbalanced content is not used.
  content.op("q");
  content.op("cm", {matrix.a, matrix.b, matrix.c, matrix.d, matrix.e, matrix.f});
  // A colour in the request wins over the one that belongs to the stamp's class; either is then
  // converted to the requested colour model.
  const auto colour_of = [&](StampColourClass colour_class) {
    return convert_colour(request.colour.value_or(stamp_class_colour(colour_class)), request.colour_model);
  };
  if (const auto* standard = std::get_if<stamp_kind::Standard>(&stamp.stamp)) {
    const StandardStampInfo& info = standard_stamp_info(standard->value);
    draw_stamp_frame(content, colour_of(info.colour_class), a, b);
    draw_lettering(content, info.drawn, a, b);
  } else if (const auto* dynamic = std::get_if<stamp_kind::Dynamic>(&stamp.stamp)) {
    const DynamicStamp& lines_of = dynamic->value;
    draw_stamp_frame(content, colour_of(style_class(lines_of.style)), a, b);
    const std::vector<DynamicLine> lines = dynamic_lines(lines_of);
    // Fonts are added only when text was drawn, so a blank stamp has just its frame and no font
    // resources.
    if (draw_dynamic_lines(content, lines, a, b)) {
      FontResourceList fonts;
      fonts.standard.push_back(lines.front().font);
      // The second line stands for all later ones, which share its font.
      if (lines.size() > 1) fonts.standard.push_back(lines[1].font);
      auto resources = standard_font_resources(fonts, store);
      if (!resources) return std::unexpected(BuildError(std::move(resources.error())));
      canvas.fonts = std::move(*resources);
    }
  } else if (const SharedImage image = stamp_image(std::get<stamp_kind::Image>(stamp.stamp), request.blobs)) {
    // Reached only with a decoded image. Without one, no branch draws, and the stamp still gets a
    // finished appearance, with nothing visible in it and no error.
    auto written = write_image_xobject(store, *image);
    if (!written) return std::unexpected(std::move(written.error()));
    draw_stamp_image(content, *image, a, b);
    // The name must be the one draw_stamp_image writes before Do, or the operator would find no
    // image.
    canvas.xobjects.push_back({syntax::Name("Im0"), syntax::Object(*written)});
  }
  content.op("Q");
  auto finished = finish_canvas(std::move(canvas), store);
  if (!finished) return std::unexpected(BuildError(std::move(finished.error())));
  return *finished;
}

}  // namespace osmirapdf::build
