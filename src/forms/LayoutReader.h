#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "forms/ClassRegistry.h"

class TForm;

// The stored window layout: text, read in three steps (parse into a tree of objects, then load
// the tree into a form through the classes registered in the ClassRegistry).
//
//   // comment
//   object Form1: TForm1
//     Caption = 'Form1'          strings in single quotes ('' is one quote), followed by #nnn
//     Left = -4                  character codes (Unicode), joined across lines with +
//     Font.Style = [fsBold]      sets; names: True/False, enum values, components, handlers
//     object Panel1: TPanel      nested objects: owned by the form, parented to the enclosing one
//       ...
//     end
//   end
//
// The text is Windows-1251; strings are decoded to UTF-8. Properties come before the nested
// objects of their object.
namespace forms {

// The code point of a Windows-1251 byte; -1 for 0x98, the one byte it leaves undefined.
int Windows1251ToUnicode(unsigned char byte);
void AppendUtf8(std::string& out, char32_t code_point);

struct LayoutProperty {
  std::string name;  // may be dotted: Font.Height
  LayoutValue value;
  int line = 0;
};

struct LayoutObject {
  std::string name;
  std::string class_name;
  int line = 0;
  std::vector<LayoutProperty> properties;
  std::vector<LayoutObject> children;
};

// The tree of the layout's one root object. Throws ELayoutError naming the line of malformed
// text (a character or byte it does not know, an unterminated string, a missing "end", text after
// the root's "end", a property written after a nested object or twice).
LayoutObject ParseLayout(std::string_view text);

// Loads `root` into `form`: checks that it names the form's class, sets the form's properties,
// creates the nested components (owner: the form), sets their properties in order, and resolves
// references once every component exists. Fills the form's published members. Returns the
// created components in creation order. Does not scale, align or call Loaded(). Throws
// ELayoutError naming the line; components created before the error stay owned by the form.
std::vector<TComponent*> LoadLayoutTree(TForm& form, const LayoutObject& root,
                                        const ClassRegistry& registry);

}  // namespace forms
