// The by-reference adapters' rows in the fixture (template adapter, params
// kinds/precision/lp64 or ilp64) and where the C calling convention puts
// the parameters of a kind string: the tests' own model, written from the
// convention, to check the generated adapters against.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "entries_fixture.h"

namespace wox_test {

struct AdapterParams {
    std::string kinds;   // one letter per parameter: E W P D S C
    char precision = 0;  // s d c z, or 0 for none
    bool ilp64 = false;  // an ILP64 adapter (_64)
};

// False when the row's params are not kinds/precision/width.
inline bool adapter_params(const EntryRow& row, AdapterParams& out) {
    std::vector<std::string> fields = split(row.params, '/');
    if (fields.size() != 3 || fields[0].empty() || fields[1].empty()) return false;
    out.kinds = fields[0];
    out.precision = fields[1] == "none" ? '\0' : fields[1][0];
    out.ilp64 = fields[2] == "ilp64";
    return true;
}

// E W P C take the next integer register or stack slot; D two registers
// when two are left, else two stack slots (a later parameter may still
// take the register left over); S one vector register, two for z.
enum class Place { kRegister, kStack, kVector };
struct Placement {
    Place place;
    int at;  // register 1-6, stack slot 1.., vector register 0-7
};

inline std::vector<Placement> placements(const std::string& kinds, char precision) {
    std::vector<Placement> out;
    int registers = 0, slots = 0, vectors = 0;
    for (char kind : kinds) {
        if (kind == 'S') {
            out.push_back({Place::kVector, vectors});
            vectors += precision == 'z' ? 2 : 1;
        } else if (kind == 'D') {
            if (registers <= 4) {
                out.push_back({Place::kRegister, registers + 1});
                registers += 2;
            } else {
                out.push_back({Place::kStack, slots + 1});
                slots += 2;
            }
        } else if (registers < 6) {
            out.push_back({Place::kRegister, ++registers});
        } else {
            out.push_back({Place::kStack, ++slots});
        }
    }
    return out;
}

// The calling form: the C entry fills more stack slots than the adapter
// receives (its references past the sixth).
inline bool calling_form(const std::string& kinds, char precision) {
    std::vector<Placement> where = placements(kinds, precision);
    int slots = 0;
    for (size_t i = 0; i < kinds.size(); ++i)
        if (where[i].place == Place::kStack) slots = std::max(slots, where[i].at + (kinds[i] == 'D' ? 1 : 0));
    return slots > std::max(0, static_cast<int>(kinds.size()) - 6);
}

}  // namespace wox_test
