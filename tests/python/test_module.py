"""The module _native: its definition, attributes, function object and exec step."""
import ast
import ctypes
import importlib
import importlib.util
import inspect
import sys
import types
from pathlib import Path

import pytest

import croprows
from croprows import _native
from support import merge, run_python, tables

FUNCTION_NAME = "merge_points_removing_overlap"
PARAMETERS = ["connected_crop_rows", "points_in_rows", "row_information", "tolerance", "num_threads"]


def test_fresh_import_holds_exactly_the_function_and_all():
    result = run_python(
        """
        import croprows._native as m
        import types
        plain = set(vars(types.ModuleType("x"))) | {"__file__", "__spec__", "__loader__", "__package__"}
        print(sorted(set(vars(m)) - plain))
        print(m.__all__, type(m.__all__).__name__, repr(m.__doc__))
        print(hasattr(m, "NativeFailure"))
        """
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == [
        "['__all__', 'merge_points_removing_overlap']",
        "['merge_points_removing_overlap'] list ''",
        "False",
    ]


def test_package_reexports_only_the_function():
    assert croprows.__all__ == [FUNCTION_NAME]
    assert croprows.merge_points_removing_overlap is _native.merge_points_removing_overlap


@pytest.mark.parametrize(
    "attribute, expected",
    [
        ("__name__", FUNCTION_NAME),
        ("__qualname__", FUNCTION_NAME),
        ("__doc__", None),
        ("__self__", None),
        ("__module__", "croprows._native"),
        ("__text_signature__", "(" + ", ".join(PARAMETERS) + ")"),
    ],
    ids=lambda value: str(value),
)
def test_function_attributes(attribute, expected):
    assert getattr(merge, attribute) == expected


def test_function_is_builtin_with_five_positional_or_keyword_parameters():
    assert type(merge) is types.BuiltinFunctionType
    parameters = inspect.signature(merge).parameters
    assert list(parameters) == PARAMETERS
    for parameter in parameters.values():
        assert parameter.kind is inspect.Parameter.POSITIONAL_OR_KEYWORD
        assert parameter.default is inspect.Parameter.empty


def test_second_import_gives_the_same_module_and_function():
    again = importlib.import_module("croprows._native")
    assert again is _native
    assert again.merge_points_removing_overlap is merge
    assert again.__all__ == [FUNCTION_NAME]


def test_reimport_after_removal_gives_new_module_and_function_old_one_keeps_working():
    old_function = merge
    saved = sys.modules.pop("croprows._native")
    try:
        fresh = importlib.import_module("croprows._native")
        assert fresh is not saved
        assert fresh.merge_points_removing_overlap is not old_function
        assert fresh.__all__ == [FUNCTION_NAME]
        assert fresh.merge_points_removing_overlap(*tables(), 0.5, 1).shape[1] == 6
        assert old_function(*tables(), 0.5, 1).shape[1] == 6
    finally:
        sys.modules["croprows._native"] = saved


# The exec step run on module objects made by importlib's public machinery,
# changed before the step runs.


def new_module(name="croprows._native"):
    module_spec = importlib.util.spec_from_file_location(name, _native.__file__)
    return module_spec, importlib.util.module_from_spec(module_spec)


def test_exec_appends_to_an_existing_list():
    module_spec, module = new_module()
    module.__all__ = ["other"]
    module_spec.loader.exec_module(module)
    assert module.__all__ == ["other", FUNCTION_NAME]


def test_exec_appends_even_when_the_name_is_listed_already():
    module_spec, module = new_module()
    module.__all__ = [FUNCTION_NAME]
    module_spec.loader.exec_module(module)
    assert module.__all__ == [FUNCTION_NAME, FUNCTION_NAME]


def test_exec_accepts_a_list_subclass():
    class Names(list):
        pass

    module_spec, module = new_module()
    module.__all__ = Names()
    module_spec.loader.exec_module(module)
    assert type(module.__all__) is Names and module.__all__ == [FUNCTION_NAME]


@pytest.mark.parametrize(
    "value, message",
    [
        (("other",), "'tuple' object is not an instance of 'list'"),
        (None, "'None' is not an instance of 'list'"),
        ("abc", "'str' object is not an instance of 'list'"),
    ],
    ids=["tuple", "none", "str"],
)
def test_exec_refuses_an_all_that_is_no_list(value, message):
    module_spec, module = new_module()
    module.__all__ = value
    with pytest.raises(TypeError) as caught:
        module_spec.loader.exec_module(module)
    assert str(caught.value) == message
    assert not hasattr(module, FUNCTION_NAME)


def test_function_module_is_the_module_name_at_exec_time():
    module_spec, module = new_module()
    module.__name__ = "somewhere.else"
    module_spec.loader.exec_module(module)
    assert module.merge_points_removing_overlap.__module__ == "somewhere.else"


def test_exec_on_a_module_without_a_str_name_passes_the_interpreters_error():
    module_spec, module = new_module()
    module.__name__ = 5
    with pytest.raises(SystemError):
        module_spec.loader.exec_module(module)
    assert "__all__" not in vars(module)


class AllRaises(types.ModuleType):
    error = RuntimeError

    @property
    def __all__(self):
        raise self.error("no __all__ here")


class AttributeErrorSubclass(AttributeError):
    pass


class AllMissingReadOnly(AllRaises):
    error = AttributeErrorSubclass


def test_exec_passes_on_an_error_other_than_attribute_error_from_reading_all():
    module_spec, module = new_module()
    module.__class__ = AllRaises
    with pytest.raises(RuntimeError, match="no __all__ here"):
        module_spec.loader.exec_module(module)
    assert FUNCTION_NAME not in vars(module)


def test_exec_treats_an_attribute_error_subclass_as_missing_and_passes_the_store_error():
    module_spec, module = new_module()
    module.__class__ = AllMissingReadOnly
    # A property without a setter: storing the new list fails.
    with pytest.raises(AttributeError) as caught:
        module_spec.loader.exec_module(module)
    assert type(caught.value) is AttributeError
    assert FUNCTION_NAME not in vars(module)


# The definition itself and the exec step called on objects that importlib
# never hands it, through the exported PyInit__native and CPython's public
# struct layouts.

WORD = ctypes.sizeof(ctypes.c_void_p)


class ModuleDefSlot(ctypes.Structure):
    _fields_ = [("slot", ctypes.c_int), ("value", ctypes.c_void_p)]


class ModuleDef(ctypes.Structure):
    _fields_ = [
        ("ob_refcnt", ctypes.c_ssize_t),
        ("ob_type", ctypes.c_void_p),
        ("m_init", ctypes.c_void_p),
        ("m_index", ctypes.c_ssize_t),
        ("m_copy", ctypes.c_void_p),
        ("m_name", ctypes.c_char_p),
        ("m_doc", ctypes.c_char_p),
        ("m_size", ctypes.c_ssize_t),
        ("m_methods", ctypes.c_void_p),
        ("m_slots", ctypes.POINTER(ModuleDefSlot)),
        ("m_traverse", ctypes.c_void_p),
        ("m_clear", ctypes.c_void_p),
        ("m_free", ctypes.c_void_p),
    ]


@pytest.fixture(scope="module")
def module_def():
    library = ctypes.PyDLL(_native.__file__)
    init = library.PyInit__native
    init.restype = ctypes.c_void_p
    first = init()
    assert init() == first  # every call returns the same definition
    return ModuleDef.from_address(first)


def test_definition_fields(module_def):
    assert module_def.m_name == b"_native"
    assert module_def.m_doc == b""
    assert module_def.m_size == 0
    assert not module_def.m_methods
    assert not (module_def.m_traverse or module_def.m_clear or module_def.m_free)
    slots = [(module_def.m_slots[0].slot, bool(module_def.m_slots[0].value)), (module_def.m_slots[1].slot, module_def.m_slots[1].value)]
    assert slots == [(2, True), (0, None)]  # Py_mod_exec, then the end


def test_method_definition_flags():
    # PyCFunctionObject: the object head, then the pointer to its PyMethodDef.
    method_def = ctypes.c_void_p.from_address(id(merge) + 2 * WORD).value
    flags = ctypes.c_int.from_address(method_def + 2 * WORD).value
    assert flags == 0xA2  # METH_FASTCALL | METH_KEYWORDS | METH_STATIC


@pytest.mark.parametrize(
    "argument, error, message",
    [
        (5, TypeError, "'int' object is not an instance of 'module'"),
        (None, TypeError, "'None' is not an instance of 'module'"),
        (types.SimpleNamespace(), TypeError, "'SimpleNamespace' object is not an instance of 'module'"),
    ],
    ids=["int", "none", "namespace"],
)
def test_exec_on_objects_that_are_no_modules(module_def, argument, error, message):
    module_exec = ctypes.PYFUNCTYPE(ctypes.c_int, ctypes.py_object)(module_def.m_slots[0].value)
    with pytest.raises(error) as caught:
        module_exec(argument)
    assert str(caught.value) == message


def test_exec_with_a_null_module_and_no_pending_error(module_def):
    module_exec = ctypes.PYFUNCTYPE(ctypes.c_int, ctypes.c_void_p)(module_def.m_slots[0].value)
    with pytest.raises(SystemError) as caught:
        module_exec(None)
    assert str(caught.value) == "attempted to fetch exception but none was set"


def test_exec_on_a_module_subclass_instance(module_def):
    class Sub(types.ModuleType):
        pass

    module = Sub("probe")
    module_exec = ctypes.PYFUNCTYPE(ctypes.c_int, ctypes.py_object)(module_def.m_slots[0].value)
    assert module_exec(module) == 0
    assert module.__all__ == [FUNCTION_NAME]
    assert module.merge_points_removing_overlap.__module__ == "probe"
    assert module.merge_points_removing_overlap(*tables(), 0.5, 1).shape[1] == 6


def test_import_in_a_subinterpreter():
    # The exec step must not wait for the interpreter lock that the importing
    # thread of a subinterpreter already holds.
    result = run_python(
        """
        try:
            import _interpreters as interpreters
        except ImportError:
            import _xxsubinterpreters as interpreters
        interpreter = interpreters.create()
        interpreters.run_string(interpreter, "import croprows._native as m; print(m.__all__, flush=True)")
        print("back", flush=True)
        """,
        timeout=60,
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == [str([FUNCTION_NAME]), "back"]


def test_stub_matches_the_built_module():
    stub_path = Path(_native.__file__).with_name("_native.pyi")
    stub = ast.parse(stub_path.read_text())
    functions = [node for node in stub.body if isinstance(node, ast.FunctionDef)]
    annotated = [node.target.id for node in stub.body if isinstance(node, ast.AnnAssign)]
    assert [function.name for function in functions] == [FUNCTION_NAME]
    assert annotated == ["__all__"]
    arguments = functions[0].args
    assert not (arguments.posonlyargs or arguments.kwonlyargs or arguments.vararg or arguments.kwarg)
    assert not arguments.defaults
    assert [argument.arg for argument in arguments.args] == list(inspect.signature(merge).parameters)
    # The stub accepts what the conversions accept: anything with an integer
    # index for num_threads, also for tolerance.
    annotations = {argument.arg: ast.unparse(argument.annotation) for argument in arguments.args}
    assert "SupportsIndex" in annotations["num_threads"]
    assert "SupportsIndex" in annotations["tolerance"] and "SupportsFloat" in annotations["tolerance"]
