#!/usr/bin/env python3
"""The layering check on small trees of its own."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import layering_check  # noqa: E402

MANAGER = """#ifndef RECORD_RECORD_H
#define RECORD_RECORD_H
class CRecord : public CSingleton<CRecord> {
public:
    void Stop();
};
#endif
"""


class LayeringCheckTest(unittest.TestCase):
    def tree(self, files):
        root = tempfile.mkdtemp()
        self.addCleanup(lambda: __import__("shutil").rmtree(root))
        for rel, text in files.items():
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        return layering_check.check(root)

    def test_cases(self):
        call = '#include "Record/Record.h"\nvoid XStop() { CRecord::instance()->Stop(); }\n'
        cases = [
            ("the root reaches any manager", {"Main/Wiring.cpp": call}, []),
            ("a manager reaches its own folder's", {"Record/RecordApp.cpp": call}, []),
            ("tools and benches reach any", {"tools/feed.cpp": call, "bench/b.cpp": call}, []),
            ("a folder below the root reaches another's",
             {"HttpServer/Bridge.cpp": call},
             ["HttpServer/Bridge.cpp:2: calls CRecord::instance() of Record/; bind it as a role"]),
            ("spaces inside the call",
             {"TCPComm/Cmd.cpp": "void X() { CRecord :: instance ( )->Stop(); }\n"},
             ["TCPComm/Cmd.cpp:1: calls CRecord::instance() of Record/; bind it as a role"]),
            ("comments and strings do not count",
             {"TCPComm/Cmd.cpp": '// CRecord::instance()\n/* CRecord::instance()\n */ const char* k = '
                                 '"CRecord::instance()";\n'},
             []),
            ("a class no header declares does not count",
             {"TCPComm/Cmd.cpp": "void X() { CUnknown::instance(); }\n"}, []),
            ("an include upwards",
             {"Record/Deep.cpp": '#include "HttpServer/Bridge.h"\n', "HttpServer/Bridge.h": ""},
             ["Record/Deep.cpp includes HttpServer/Bridge.h: HttpServer/ stands above Record/"]),
        ]
        for name, files, want in cases:
            with self.subTest(name):
                files = dict(files)
                files["Record/Record.h"] = MANAGER
                self.assertEqual(self.tree(files), want)


if __name__ == "__main__":
    unittest.main()
