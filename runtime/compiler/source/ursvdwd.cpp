// uRSVDWD: the reserved-word table. Owns the four constant sub-tables (base,
// B32, Sorvex, loop words) and the working table built from the ones the dialect
// settings select, Shell-sorted by spelling and searched by bisection.
// Calls the dialect flags (Sorvex mode through parse_hooks, BBEXTENSION's DRASK
// word).
#include "ursvdwd.h"

#include <cstring>

#include "parse_hooks.h"
#include "uconfig.h"

namespace {

struct KeywordEntry {
    const char* spelling;
    int32_t code;
};

constexpr KeywordEntry base_table[] = {
    {"BLOCK", 27}, {"READ", 28}, {"FILE", 29}, {"WRITE", 30}, {"CHAIN", 31}, {"THEN", 32},
    {"GOTO", 33}, {"CON", 34}, {"CLOSE", 35}, {"DATA", 36}, {"DEF", 37}, {"DELAY", 38},
    {"DELETE", 39}, {"DELREC", 40}, {"DIM", 41}, {"END", 42}, {"ERASE", 113}, {"EXTRACT", 43},
    {"FOR", 44}, {"TO", 45}, {"STEP", 46}, {"NEXT", 47}, {"GETREC", 48}, {"GOSUB", 49},
    {"RETURN", 50}, {"IF", 51}, {"ELSE", 52}, {"INPUT", 53}, {"TINPUT", 122}, {"USING", 54},
    {"KADD", 55}, {"KDEL", 56}, {"KFIND", 57}, {"KNEXT", 58}, {"KPREV", 172}, {"LET", 60},
    {"LOCK", 61}, {"UNLOCK", 62}, {"LOPEN", 63}, {"LREAD", 64}, {"LWRITE", 65}, {"NEW", 142},
    {"BYE", 128}, {"ON", 66}, {"OFF", 175}, {"ERR", 67}, {"INT", 90}, {"IKEY", 68},
    {"OPEN", 69}, {"PACK", 70}, {"POSITION", 71}, {"PRINT", 72}, {"REM", 73}, {"RENAME", 74},
    {"RESTORE", 75}, {"RFORM", 76}, {"SCANUNTIL", 77}, {"SCANWHILE", 78}, {"STMA", 79},
    {"STOP", 80}, {"STRPOS", 81}, {"SWAP", 82}, {"TAB", 112}, {"UNPACK", 83}, {"VALUE", 84},
    {"ABS", 85}, {"AND", 86}, {"ASC", 87}, {"EOF", 88}, {"GPOS", 89}, {"INT", 90},
    {"LEN", 91}, {"MAX", 92}, {"MIN", 93}, {"MOD", 94}, {"OR", 95}, {"POS", 96}, {"SGN", 97},
    {"SHFT", 98}, {"SQR", 99}, {"SYS", 100}, {"VAL", 101}, {"F_VAL", 181}, {"AERM$", 102},
    {"CHR$", 103}, {"CRM$", 104}, {"ERM$", 105}, {"FILL$", 106}, {"TRUN$", 107},
    {"UCM$", 108}, {"STMC", 114},
    {"FNA", 1}, {"FNB", 2}, {"FNC", 3}, {"FND", 4}, {"FNE", 5}, {"FNF", 6}, {"FNG", 7},
    {"FNH", 8}, {"FNI", 9}, {"FNJ", 10}, {"FNK", 11}, {"FNL", 12}, {"FNM", 13},
    {"FNN", 14}, {"FNO", 15}, {"FNP", 16}, {"FNQ", 17}, {"FNR", 18}, {"FNS", 19},
    {"FNT", 20}, {"FNU", 21}, {"FNV", 22}, {"FNW", 23}, {"FNX", 24}, {"FNY", 25},
    {"FNZ", 26},
    {"NOT", 115}, {"DIR", 124}, {"QLOAD", 116}, {"QSTORE", 117}, {"QADD", 118},
    {"QSUB", 119}, {"QMUL", 120}, {"QDIV", 121}, {"REPLACE", 145}, {"LIST", 143},
    {"LISTH", 165}, {"STME", 123}, {"SAVE", 147}, {"RANDOMIZE", 125}, {"RND", 126},
    {"STMB", 178}, {"STMD", 530}, {"ENTER", 127}, {"DBCLOSE", 530}, {"DBDELETE", 530},
    {"DBGET", 530}, {"DBOPEN", 530}, {"DBREAD", 530}, {"DBREINSTATE", 530},
    {"DBRELEASE", 530}, {"DBRETRIEVE", 530}, {"DBREWRITE", 530}, {"DBSET", 530},
    {"DBSUBINDEX", 530}, {"DBWRITE", 530}, {"LOAD", 144}, {"PAGE", 530}, {"RENUMBER", 530},
    {"REPLACE", 145}, {"RUN", 146}, {"SIZE", 160}, {"UCALL", 530}, {"$WINDOW", 129},
    {"$WCLEAR", 130}, {"$WBOX", 131}, {"$WSWAP", 132}, {"$WMOVE", 133}, {"$WDRAG", 134},
    {"$HWINDOW", 135}, {"$HELP", 136}, {"$IF", 141}, {"$GETENV", 137}, {"$PUTENV", 138},
    {"$EXECUTE", 139}, {"$DO", 140}, {"$ENTER", 148}, {"$HOT", 149}, {"$VAR", 150},
    {"$V", 150}, {"$HEX", 151}, {"$H", 151}, {"$UNI", 152}, {"$FILES", 153}, {"$F", 153},
    {"$L", 183}, {"$TRACE", 154}, {"$T", 154}, {"$BREAK", 155}, {"$B", 155}, {"$N", 156},
    {"$STACKS", 157}, {"$S", 157}, {"$G", 182}, {"$NUMERIC", 158}, {"$SORT", 159},
    {"$W", 161}, {"$P", 162}, {"$DEBUG", 163}, {"$D", 164}, {"$I", 166}, {"$E", 167},
    {"SAVEV", 168}, {"REPLACEV", 169}, {"$CALL", 170}, {"$C", 173}, {"$?", 174},
    {"$M", 176}, {"$Q", 177}, {"$FLUSHPRT", 180}, {"$SYSCALL", 530},
    {nullptr, 0},
};

constexpr KeywordEntry b32_table[] = {
    {"$AOSCHAN", 200}, {"$ASX", 201}, {"$B32ERR", 241}, {"$BYTEADDR", 202}, {"$CHN", 203},
    {"$CREATE", 204}, {"$DATE$", 205}, {"$DO_WHILE", 208}, {"$DO_UNTIL", 248},
    {"$END_DO", 209}, {"$GET_VALUE", 212}, {"$KPREV", 172}, {"$MDE", 217},
    {"$SET_VALUE", 225}, {"$SEX", 226}, {"$WORDADDR", 239}, {"$XOR", 240},
    {"$TURN_ON", 232}, {"$TURN_OFF", 233}, {"$VDATE", 235}, {"$SCREEN_INIT", 221},
    {"$SCREEN_LOAD", 222}, {"$SCREEN_PAINT", 223}, {"$SCREEN_STORE", 224}, {"$PARSE", 219},
    {"$FORMAT", 211}, {"$STATUS", 162}, {"$CEO_MAIL", 530}, {"$CEO_INTERRUPT", 530},
    {"$IREPLACE", 213}, {"$ISAVE", 214}, {"$ENQUEUE", 210}, {"$DEQUEUE", 206},
    {nullptr, 0},
};

constexpr KeywordEntry sorvex_table[] = {
    {"FCB$", 250}, {"IASC", 251}, {"ICHR$", 252}, {"T_ERM$", 257}, {"XOR", 260},
    {"INDEX", 262}, {"SCREEN_INIT", 221}, {"SCREEN_LOAD", 222}, {"SCREEN_PAINT", 223},
    {"SCREEN_STORE", 224},
    {nullptr, 0},
};

constexpr KeywordEntry loop_table[] = {
    {"DO", 254}, {"WHILE", 255}, {"LOOP", 256}, {"UNTIL", 261},
    {nullptr, 0},
};

constexpr int WORKING_MAX = 300;
constexpr int LOOKUP_CHARS = 19;

struct RsvdwdState {
    KeywordEntry table[WORKING_MAX];
    int count = 0;
    bool built = false;
};
RsvdwdState rs;

void append_table(const KeywordEntry* sub) {
    for (; sub->code != 0 && rs.count < WORKING_MAX; ++sub) rs.table[rs.count++] = *sub;
}

// Upper-cases the first min(length, 19) characters of text into buf.
int upper_key(const char* text, int length, char buf[LOOKUP_CHARS + 1]) {
    int n = length < LOOKUP_CHARS ? length : LOOKUP_CHARS;
    if (n < 0) n = 0;
    int i = 0;
    for (; i < n && text[i] != '\0'; ++i) {
        char c = text[i];
        buf[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    buf[i] = '\0';
    return i;
}

bool in_table(const KeywordEntry* sub, const char* word) {
    for (; sub->code != 0; ++sub)
        if (std::strcmp(sub->spelling, word) == 0) return true;
    return false;
}

}  // namespace

void uRSVDWD_build() {
    rs.count = 0;
    bool sorvex = parse_hooks().svx_mode() != 0;
    append_table(base_table);
    if (sorvex) append_table(sorvex_table);
    append_table(b32_table);
    if (uCONFIG_settings().drask_mode || sorvex) append_table(loop_table);
    // Shell sort by byte order of the spellings.
    for (int gap = rs.count / 2; gap > 0; gap /= 2) {
        for (int i = gap; i < rs.count; ++i) {
            for (int j = i - gap;
                 j >= 0 && std::strcmp(rs.table[j].spelling, rs.table[j + gap].spelling) > 0;
                 j -= gap) {
                KeywordEntry t = rs.table[j];
                rs.table[j] = rs.table[j + gap];
                rs.table[j + gap] = t;
            }
        }
    }
    rs.built = true;
}

void uRSVDWD_reset() {
    rs.built = false;
    rs.count = 0;
}

int uRSVDWD_count() {
    if (!rs.built) uRSVDWD_build();
    return rs.count;
}

int uRSVDWD_lookup(const char* text, int length) {
    if (!rs.built) uRSVDWD_build();
    char key[LOOKUP_CHARS + 1];
    upper_key(text, length, key);
    int low = 0, high = rs.count - 1;
    while (low <= high) {
        int mid = (low + high) / 2;
        int c = std::strcmp(key, rs.table[mid].spelling);
        if (c == 0) return rs.table[mid].code;
        if (c < 0)
            high = mid - 1;
        else
            low = mid + 1;
    }
    return -1;
}

int uRSVDWD_is_b32_word(const char* text, int length, int full_length) {
    char key[LOOKUP_CHARS + 1];
    upper_key(text, length, key);
    if (in_table(b32_table, key)) return 1;
    if (std::strcmp(key, "$SORT") == 0) {
        int n = full_length < 255 ? full_length : 255;
        for (int i = 0; i < n && text[i] != '\0'; ++i)
            if (text[i] == ',') return 1;
    }
    return 0;
}
