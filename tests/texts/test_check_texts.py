"""The text check finds Chinese written into the code and lets through the
places where Chinese belongs."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "..", "..", "scripts", "check-texts")


def run_on(files):
    with tempfile.TemporaryDirectory() as root:
        for rel, text in files.items():
            path = os.path.join(root, rel if rel.startswith("tools/") else os.path.join("src", rel))
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        r = subprocess.run([sys.executable, CHECK, "--root", root], capture_output=True, text=True)
        return r.returncode, r.stdout


class CheckTexts(unittest.TestCase):
    def test_allowed_places_pass(self):
        status, out = run_on({
            "base/texts/shell.inc": 'NIMBET_TEXT(shellExit, "退出", "Exit")\n',
            "platform/sim/sim_session.cc": 'const char* title = "错误";\n',
            "shell/menu.cc": (
                '// 菜单 "退出" is a comment\n'
                '/* "多行" */ int x = 1;\n'
                'void f() { diagnostic(format("加载失败：%s", "a\\"b")); fatal("崩溃"); }\n'
                'void g() { note = format("帧损坏：%s", path);  // diagnostic\n}\n'
                'const char* ascii = "plain English";\n'
            ),
        })
        self.assertEqual((status, out), (0, ""))

    def test_texts_in_the_code_are_listed_with_their_place(self):
        status, out = run_on({
            "shell/menu.cc": (
                'void f() {\n'
                '  show(title("退出"));\n'
                '  diagnostic(x); label = "大小";\n'
                '  // diagnostic\n'
                '  note = "帧";\n'
                '}\n'
            ),
            "tools/nimbet-pack/pack.cc": 'auto e = "不支持";\n',
            "tools/devservice/service.cc": 'auto answer = "配对码无效";\n',
        })
        self.assertEqual(status, 1)
        lines = out.splitlines()
        self.assertEqual(lines[:4], ['src/shell/menu.cc:2: "退出"', 'src/shell/menu.cc:3: "大小"',
                                     'src/shell/menu.cc:5: "帧"', 'tools/nimbet-pack/pack.cc:1: "不支持"'])


if __name__ == "__main__":
    unittest.main()
