#!/usr/bin/env python3
"""Runs one of the README's snippets as a user would, against the native build.

    readme_snippets.py NAME SOURCE_DIR BUILD_DIR WORK_DIR [CONFIG [DEB_DIR]]
    readme_snippets.py --print NAME SOURCE_DIR

The second form prints the snippet alone, for a test that runs it its own way.

The README marks each snippet a test runs with an HTML comment, `<!-- snippet: NAME -->`, on
the line before its fenced block. The build (its configuration CONFIG, where the generator has
several) is installed into WORK_DIR/prefix first, as `cmake --install` would put it under
/opt/korvane; or, with DEB_DIR, the Debian packages there are unpacked into WORK_DIR/root, as
dpkg would install them under /usr. Each snippet must do what the README says it
does: print or return the mean of 7,8,9 (8), and where it wraps the call, report a failing one.
"""
import os
import re
import shutil
import subprocess
import sys


def snippet(readme, name):
    match = re.search(r"^<!-- snippet: " + re.escape(name) + r" -->\n```[a-z]*\n(.*?)^```$",
                      readme, re.MULTILINE | re.DOTALL)
    if not match:
        sys.exit(f"README.md has no snippet named {name}")
    return match.group(1)


def run(command, **options):
    print("$", " ".join(command) if isinstance(command, list) else command, flush=True)
    return subprocess.run(command, check=True, text=True, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, **options).stdout


def expect(output, wanted):
    print(output, end="")
    if output.strip().splitlines()[-1:] != [wanted]:
        sys.exit(f"expected the last line printed to be {wanted!r}")


def c_program(readme):
    """The usage snippet from the README's top, as the body of a program's main()."""
    code = snippet(readme, "c")
    includes = "".join(line + "\n" for line in code.splitlines() if line.startswith("#include"))
    body = "".join("  " + line + "\n" for line in code.splitlines()
                   if line and not line.startswith("#include"))
    return (f"#include <stdio.h>\n{includes}\nint main(void) {{\n{body}"
            '  printf("%d\\n", (int)mean);\n  return 0;\n}\n')


def cmake_project(work, readme, name, extra_arguments):
    """A project whose CMakeLists.txt is a program plus the snippet, configured and built."""
    project = os.path.join(work, name)
    os.makedirs(project)
    with open(os.path.join(project, "my_program.c"), "w") as source:
        source.write(c_program(readme))
    with open(os.path.join(project, "CMakeLists.txt"), "w") as lists:
        lists.write("cmake_minimum_required(VERSION 3.21)\nproject(my_project C)\n"
                    "add_executable(my_program my_program.c)\n" + snippet(readme, name))
    build = os.path.join(project, "build")
    run(["cmake", "-S", project, "-B", build, "-DCMAKE_BUILD_TYPE=Release"] + extra_arguments)
    run(["cmake", "--build", build])
    return os.path.join(build, "my_program")


def main():
    if sys.argv[1:2] == ["--print"]:
        with open(os.path.join(sys.argv[3], "README.md"), encoding="utf-8") as readme_file:
            sys.stdout.write(snippet(readme_file.read(), sys.argv[2]))
        return
    name, source_dir, build_dir, work = sys.argv[1:5]
    config = sys.argv[5] if len(sys.argv) > 5 else ""
    debs = sys.argv[6] if len(sys.argv) > 6 else ""
    with open(os.path.join(source_dir, "README.md"), encoding="utf-8") as readme_file:
        readme = readme_file.read()
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    if debs:
        root = os.path.join(work, "root")
        for package in sorted(os.listdir(debs)):
            if package.endswith(".deb") and "-dbgsym_" not in package:
                run(["dpkg-deb", "-x", os.path.join(debs, package), root])
        prefix = os.path.join(root, "usr")
        # The multiarch folder, lib/x86_64-linux-gnu on x86-64.
        (libraries,) = {folder for folder, _, files in os.walk(os.path.join(prefix, "lib"))
                        if "libKorvane.so" in files}
    else:
        prefix = os.path.join(work, "prefix")
        run(["cmake", "--install", build_dir, "--prefix", prefix] +
            (["--config", config] if config else []))
        libraries = os.path.join(prefix, "lib")
    environment = dict(os.environ, LD_LIBRARY_PATH=libraries,
                       PKG_CONFIG_PATH=os.path.join(libraries, "pkgconfig"))

    if name == "c":
        with open(os.path.join(work, "host.c"), "w") as source:
            source.write(c_program(readme))
        run(["cc", "-I", os.path.join(prefix, "include"), "host.c", "-L", libraries,
             "-lKorvane", "-o", "host"], cwd=work)
        expect(run(["./host"], cwd=work, env=environment), "8")
    elif name == "find_package":
        program = cmake_project(work, readme, name, [f"-DCMAKE_PREFIX_PATH={prefix}"])
        expect(run([program], env=environment), "8")
    elif name == "fetchcontent":
        # A clone of the source tree as it is, committed once, stands for Korvane's repository.
        repository = os.path.join(work, "korvane.git")
        shutil.copytree(source_dir, repository, ignore=shutil.ignore_patterns("build", ".git"))
        git = ["git", "-C", repository, "-c", "user.name=korvane", "-c", "user.email=k@localhost"]
        run(git + ["init", "-q"])
        run(git + ["add", "-A"])
        run(git + ["commit", "-q", "-m", "snapshot"])
        commit = run(git + ["rev-parse", "HEAD"]).strip()
        program = cmake_project(work, readme, name, [f"-DKORVANE_REPOSITORY={repository}",
                                                     f"-DKORVANE_COMMIT={commit}"])
        expect(run([program]), "8")
    elif name == "pkg-config":
        with open(os.path.join(work, "my_program.c"), "w") as source:
            source.write(c_program(readme))
        run(snippet(readme, name), shell=True, cwd=work, env=environment)
        expect(run(["./a.out"], cwd=work, env=environment), "8")
    elif name == "ctypes":
        check = ("\ntry:\n    mean('1,2', -1)\nexcept MemoryError as error:\n"
                 "    print('a failing call raised:', error)\n")
        with open(os.path.join(work, "snippet.py"), "w") as script:
            script.write(snippet(readme, name) + check)
        output = run([sys.executable, "snippet.py"], cwd=work, env=environment)
        print(output, end="")
        if not output.startswith("8\n") or "a failing call raised" not in output:
            sys.exit("expected 8, then a MemoryError from the failing call")
    elif name == "pinvoke":
        check = ("\nstatic class Program {\n  static void Main() {\n"
                 "    System.Console.WriteLine(Korvane.Mean(\"7,8,9\", 3));\n"
                 "    try { Korvane.Mean(\"1,2\", -1); }\n"
                 "    catch (System.OutOfMemoryException error) {\n"
                 "      System.Console.WriteLine(\"a failing call threw: \" + error.Message);\n"
                 "    }\n  }\n}\n")
        with open(os.path.join(work, "Program.cs"), "w") as source:
            source.write(snippet(readme, name) + check)
        run(["mcs", "-out:program.exe", "Program.cs"], cwd=work)
        output = run(["mono", "program.exe"], cwd=work, env=environment)
        print(output, end="")
        if not output.startswith("8\n") or "a failing call threw" not in output:
            sys.exit("expected 8, then an OutOfMemoryException from the failing call")
    else:
        sys.exit(f"no way to run the snippet {name}")
    print(f"the README's {name} snippet ran as written")


if __name__ == "__main__":
    main()
