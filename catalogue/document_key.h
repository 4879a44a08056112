// The document key of customers and suppliers (bytes 7-29 of both records).
//
// The person type chooses the document: "F" the personal registration number (11
// characters), "J" the company registration number (14), "D" the other document (20);
// an "O" from the site is kept as "D". Any other person type leaves the key blank.
// The characters go over unchanged and bytes 27-29 stay blank. The key admits no
// duplicates in either file.
#pragma once

#include <string>

namespace qir::catalogue {

// Turns a person type "O" into "D" and sets the document key of a customer or supplier
// record from its person type and document fields.
void set_document_key(std::string& record);

}  // namespace qir::catalogue
