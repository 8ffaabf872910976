// The XPath 3.1 / XQuery 3.1 side of the scraping rules: a long-lived Saxon-HE process that
// the crawler's query layer feeds over stdin/stdout. Pages arrive as XML serialised from the
// crawler's own HTML tree; every query runs on a thread of its own, so workers evaluate in
// parallel, and one that outlives its time limit is answered with an error and stopped.
//
// The frames, their operations and statuses are described in html/xquery_protocol.h; the
// constants below carry the names that header gives them.
import java.io.BufferedInputStream;
import java.io.BufferedOutputStream;
import java.io.ByteArrayInputStream;
import java.io.DataInputStream;
import java.io.DataOutputStream;
import java.io.EOFException;
import java.io.IOException;
import java.io.StringWriter;
import java.math.BigDecimal;
import java.math.BigInteger;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.ConcurrentLinkedQueue;
import java.util.concurrent.ScheduledFuture;
import java.util.concurrent.ScheduledThreadPoolExecutor;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.ThreadPoolExecutor;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicLong;
import javax.xml.transform.stream.StreamSource;
import net.sf.saxon.s9api.Axis;
import net.sf.saxon.s9api.BuildingStreamWriter;
import net.sf.saxon.s9api.DocumentBuilder;
import net.sf.saxon.s9api.Processor;
import net.sf.saxon.s9api.QName;
import net.sf.saxon.s9api.SaxonApiException;
import net.sf.saxon.s9api.Serializer;
import net.sf.saxon.s9api.XPathCompiler;
import net.sf.saxon.s9api.XPathExecutable;
import net.sf.saxon.s9api.XPathSelector;
import net.sf.saxon.s9api.XQueryCompiler;
import net.sf.saxon.s9api.XQueryEvaluator;
import net.sf.saxon.s9api.XQueryExecutable;
import net.sf.saxon.s9api.XdmArray;
import net.sf.saxon.s9api.XdmAtomicValue;
import net.sf.saxon.s9api.XdmItem;
import net.sf.saxon.s9api.XdmMap;
import net.sf.saxon.s9api.XdmNode;
import net.sf.saxon.s9api.XdmNodeKind;
import net.sf.saxon.s9api.XdmSequenceIterator;
import net.sf.saxon.s9api.XdmValue;

public final class KestrovaQueryServer {
    // Operations, kinds and statuses of html/xquery_protocol.h.
    static final char OP_LOAD_PAGE = 'D';
    static final char OP_FREE_PAGE = 'F';
    static final char OP_CHECK = 'C';
    static final char OP_EVALUATE = 'E';
    static final char KIND_XPATH = 'P';
    static final char KIND_XQUERY = 'Q';
    static final char STATUS_OK = 'O';
    static final char STATUS_ERROR = 'E';
    static final char STATUS_TIME_LIMIT = 'T';
    static final char STATUS_UNKNOWN_PAGE = 'U';
    static final char STATUS_BROKEN = 'X';
    static final char STATUS_STARTED = 'S';
    static final char STATUS_CUT = 'C';
    static final long GREETING_ID = 0;

    // An answer is cut at this size (its items before it kept, a string that crosses it cut
    // to fit), as the XPath 1.0 path cuts its own.
    static final long MAX_ANSWER_BYTES = 64L << 20;
    // Pages kept for queries that have not come yet; the client frees each page when done.
    static final int MAX_DOCS = 512;
    static final long MAX_DOC_BYTES = 512L << 20;
    // A stopped query whose thread still runs after this long takes the process down (the
    // client has moved on to a new process by then).
    static final long STOP_GRACE_MS = 60000;
    // The process's memory beyond its heap is mostly the stacks of its query threads: a deep
    // recursion fills its thread's stack, and the pages stay in use while the thread lives. So
    // both have a bound, the client's (it sums them with the heap for the process's bound), and
    // a thread whose stack overflowed ends once it has answered, handing its pages back.
    static final int QUERY_THREADS = Integer.getInteger("kestrova.queryThreads", 8);
    static final long QUERY_STACK_BYTES = Long.getLong("kestrova.queryStackMb", 16L) << 20;

    static final Processor processor = pageOnlyProcessor();
    static final Map<String, Object> compiled = new ConcurrentHashMap<>();
    static final Map<Long, Doc> docs = new ConcurrentHashMap<>();
    static final ConcurrentLinkedQueue<Long> docOrder = new ConcurrentLinkedQueue<>();
    static final AtomicLong docBytes = new AtomicLong();
    static final ScheduledThreadPoolExecutor watchdog = new ScheduledThreadPoolExecutor(1, r -> {
        Thread t = new Thread(r, "query-watchdog");
        t.setDaemon(true);
        return t;
    });

    static {
        watchdog.setRemoveOnCancelPolicy(true);
    }
    static DataOutputStream out;

    static final class QueryError extends Exception {
        QueryError(String message) {
            super(message);
        }
    }

    static final class Doc {
        final byte[] xml;
        private XdmNode node;
        private String error;
        private HashMap<XdmNode, Integer> elementNumbers;

        Doc(byte[] xml) {
            this.xml = xml;
        }

        synchronized XdmNode node() throws QueryError {
            if (node == null && error == null) {
                try {
                    DocumentBuilder b = processor.newDocumentBuilder();
                    if (xml.length == 0) {
                        // An empty page: a document without children, as the HTML parser has it.
                        BuildingStreamWriter w = b.newBuildingStreamWriter();
                        w.writeStartDocument();
                        w.writeEndDocument();
                        node = w.getDocumentNode();
                    } else {
                        node = b.build(new StreamSource(new ByteArrayInputStream(xml)));
                        XdmNode top = firstElement(node);
                        if (top != null && top.getNodeName().getLocalName().equals("kestrova-wrapper")) {
                            // A page with more than one top-level element: the wrapper's children
                            // become the document's.
                            XQueryEvaluator unwrap = processor.newXQueryCompiler()
                                    .compile("document { ./*/node() }").load();
                            unwrap.setContextItem(node);
                            node = (XdmNode) unwrap.evaluateSingle();
                        }
                    }
                } catch (SaxonApiException | javax.xml.stream.XMLStreamException e) {
                    error = "the page could not be read as XML: "
                            + (e instanceof SaxonApiException ? describe((SaxonApiException) e) : e.toString());
                }
            }
            if (error != null) throw new QueryError(error);
            return node;
        }

        // The position of an element of this page among its elements in document order.
        synchronized Integer elementNumber(XdmNode n) throws QueryError {
            if (elementNumbers == null) {
                XdmNode root = node();
                elementNumbers = new HashMap<>();
                int i = 0;
                XdmSequenceIterator<XdmNode> it = root.axisIterator(Axis.DESCENDANT);
                while (it.hasNext()) {
                    XdmNode d = it.next();
                    if (d.getNodeKind() == XdmNodeKind.ELEMENT) elementNumbers.put(d, ++i);
                }
                elementNumbers.put(root, 0);
            }
            return elementNumbers.get(n);
        }
    }

    // A query sees the page it is given and nothing else: every way out of it (documents, text
    // files, collections, modules, entities, the environment) is refused with a reason, so a
    // rule cannot read local files, reach the network around the user's proxy, or be steered
    // by a page's links into doing either.
    static final class OutsideThePage extends RuntimeException {
        // The first refusal of the query on this thread: some functions (doc-available()) turn
        // any failure into an answer, and the query must fail all the same.
        static final ThreadLocal<String> first = new ThreadLocal<>();

        OutsideThePage(String what) {
            super(what + " is refused: a scraping query sees only the page");
            if (first.get() == null) first.set(getMessage());
        }
    }

    // Functions that read outside the query's own text (files, the network, the environment,
    // the machine's properties) or load, compile or run other code. Each stays known, so a rule
    // that calls one, names it (transform#1) or reaches it by any other route gets the reason.
    static final java.util.Set<String> REFUSED_FUNCTIONS = java.util.Set.of("transform", "load-xquery-module",
            "doc", "doc-available", "document", "collection", "uri-collection", "unparsed-text",
            "unparsed-text-lines", "unparsed-text-available", "json-doc", "environment-variable",
            "available-environment-variables", "system-property", "available-system-properties",
            "unparsed-entity-uri", "unparsed-entity-public-id", "function-lookup");

    static String refusalOf(String function, String argument) {
        String arg = argument == null ? "" : " " + argument;
        switch (function) {
            case "doc":
            case "doc-available":
            case "document":
                return "reading the document" + arg;
            case "unparsed-text":
            case "unparsed-text-lines":
            case "unparsed-text-available":
            case "json-doc":
                return "reading the text" + arg;
            case "collection":
            case "uri-collection":
                return argument == null ? "the default collection" : "the collection" + arg;
            case "environment-variable":
                return "reading the environment variable" + arg;
            case "available-environment-variables":
                return "reading the environment";
            case "system-property":
            case "available-system-properties":
                return "reading the system property" + arg;
            case "transform":
                return "running a stylesheet (transform)";
            case "load-xquery-module":
                return "loading a query module (load-xquery-module)";
            default:
                return "calling " + function + "()";
        }
    }

    // What a refused function does when called: nothing but say so.
    public static final class Refused extends net.sf.saxon.functions.SystemFunction {
        @Override
        public net.sf.saxon.om.Sequence<?> call(net.sf.saxon.expr.XPathContext context,
                net.sf.saxon.om.Sequence[] args) {
            String first = null;
            if (args.length > 0 && args[0] != null) {
                try {
                    net.sf.saxon.om.Item item = args[0].head();
                    if (item instanceof net.sf.saxon.value.AtomicValue) first = item.getStringValue();
                } catch (Exception | LinkageError e) {
                    // a map or a function: the name alone says it
                }
            }
            throw new OutsideThePage(refusalOf(getDetails().name.getLocalPart(), first));
        }
    }

    // A built-in function set with the refused functions answering by Refused. Entries of the
    // engine's own sets are shared by every configuration, so refused ones are copies.
    static final class PageOnlyFunctions extends net.sf.saxon.functions.registry.BuiltInFunctionSet {
        final net.sf.saxon.functions.registry.BuiltInFunctionSet base;
        final Map<String, Entry> refused = new ConcurrentHashMap<>();

        PageOnlyFunctions(net.sf.saxon.functions.registry.BuiltInFunctionSet base) {
            this.base = base;
            importFunctionSet(base);
        }

        @Override
        public String getNamespace() {
            return base.getNamespace();
        }

        @Override
        public String getConventionalPrefix() {
            return base.getConventionalPrefix();
        }

        @Override
        public Entry getFunctionDetails(String name, int arity) {
            Entry e = super.getFunctionDetails(name, arity);
            if (!REFUSED_FUNCTIONS.contains(name) || arity < 0 || arity > 3) return e;
            if (e == null && !getNamespace().equals(net.sf.saxon.lib.NamespaceConstant.FN)) return null;
            final Entry known = e;
            return refused.computeIfAbsent(name + "#" + arity, k -> {
                Entry r = new Entry();
                r.name = new net.sf.saxon.om.StructuredQName(getConventionalPrefix(), getNamespace(), name);
                r.arity = arity;
                r.implementationClass = Refused.class;
                r.itemType = known != null ? known.itemType : net.sf.saxon.type.AnyItemType.getInstance();
                r.cardinality = known != null ? known.cardinality
                                              : net.sf.saxon.expr.StaticProperty.ALLOWS_ZERO_OR_MORE;
                r.applicability = known != null ? known.applicability : ~0;
                // Late: never called while the query compiles.
                r.properties = (known != null ? known.properties : 0) | LATE;
                r.usage = new net.sf.saxon.expr.OperandUsage[arity];
                r.argumentTypes = new net.sf.saxon.value.SequenceType[arity];
                r.resultIfEmpty = new net.sf.saxon.om.Sequence<?>[arity];
                for (int i = 0; i < arity; ++i) {
                    r.usage[i] = net.sf.saxon.expr.OperandUsage.ABSORPTION;
                    r.argumentTypes[i] = net.sf.saxon.value.SequenceType.ANY_SEQUENCE;
                }
                return r;
            });
        }
    }

    // The engine's configuration with the page-only function sets in place of its own.
    static final class PageOnlyConfiguration extends net.sf.saxon.Configuration {
        private net.sf.saxon.functions.registry.BuiltInFunctionSet xpath30, xpath31, xslt30;

        @Override
        public synchronized net.sf.saxon.functions.registry.BuiltInFunctionSet getXPath30FunctionSet() {
            if (xpath30 == null) xpath30 = new PageOnlyFunctions(super.getXPath30FunctionSet());
            return xpath30;
        }

        @Override
        public synchronized net.sf.saxon.functions.registry.BuiltInFunctionSet getXPath31FunctionSet() {
            if (xpath31 == null) xpath31 = new PageOnlyFunctions(super.getXPath31FunctionSet());
            return xpath31;
        }

        @Override
        public synchronized net.sf.saxon.functions.registry.BuiltInFunctionSet getXSLT30FunctionSet() {
            if (xslt30 == null) xslt30 = new PageOnlyFunctions(super.getXSLT30FunctionSet());
            return xslt30;
        }

        @Override
        public synchronized net.sf.saxon.functions.FunctionLibraryList getBuiltInExtensionLibraryList() {
            if (builtInExtensionLibraryList == null) {
                net.sf.saxon.functions.FunctionLibraryList list = new net.sf.saxon.functions.FunctionLibraryList();
                // saxon:doc() and the rest of the engine's own functions
                list.addFunctionLibrary(
                        new PageOnlyFunctions(net.sf.saxon.functions.registry.VendorFunctionSetHE.getInstance()));
                list.addFunctionLibrary(net.sf.saxon.functions.MathFunctionSet.getInstance());
                list.addFunctionLibrary(net.sf.saxon.ma.map.MapFunctionSet.getInstance());
                list.addFunctionLibrary(net.sf.saxon.ma.arrays.ArrayFunctionSet.getInstance());
                list.addFunctionLibrary(net.sf.saxon.functions.registry.ExsltCommonFunctionSet.getInstance());
                list.addFunctionLibrary(new JavaFunctionsRefused());
                builtInExtensionLibraryList = list;
            }
            return builtInExtensionLibraryList;
        }

        // Every hook that names a Java class (a collation's class=, a java-type output method
        // or type, configuration properties given as class names) ends up here or in the
        // dynamic loader below: the class is neither loaded nor constructed.
        @Override
        public Class getClass(String name, boolean tracing, ClassLoader loader)
                throws net.sf.saxon.trans.XPathException {
            if (!sealed) return super.getClass(name, tracing, loader);
            throw new OutsideThePage(javaClass(name));
        }

        @Override
        public Object getInstance(String name, ClassLoader loader) throws net.sf.saxon.trans.XPathException {
            if (!sealed) return super.getInstance(name, loader);
            throw new OutsideThePage(javaClass(name));
        }

        @Override
        protected Object instantiateClassName(String name, Object value, Class<?> required) {
            if (!sealed) return super.instantiateClassName(name, value, required);
            throw new OutsideThePage(javaClass(String.valueOf(value)));
        }

        @Override
        public net.sf.saxon.event.Receiver makeEmitter(String clarkName, java.util.Properties props) {
            throw new OutsideThePage("the output method " + clarkName + ", which names a Java class,");
        }
    }

    // Set once the engine is configured: the engine looks up its own parts by class name while
    // it sets up, and nothing after that may.
    static volatile boolean sealed;

    static String javaClass(String name) {
        return "loading the Java class " + name;
    }

    static final class NoClassLoading extends net.sf.saxon.trans.DynamicLoader {
        @Override
        public Class getClass(String name, net.sf.saxon.lib.Logger tracer, ClassLoader loader)
                throws net.sf.saxon.trans.XPathException {
            if (!sealed) return super.getClass(name, tracer, loader);
            throw new OutsideThePage(javaClass(name));
        }

        @Override
        public Object getInstance(String name, ClassLoader loader) throws net.sf.saxon.trans.XPathException {
            if (!sealed) return super.getInstance(name, loader);
            throw new OutsideThePage(javaClass(name));
        }

        @Override
        public Object getInstance(String name, net.sf.saxon.lib.Logger tracer, ClassLoader loader)
                throws net.sf.saxon.trans.XPathException {
            if (!sealed) return super.getInstance(name, tracer, loader);
            throw new OutsideThePage(javaClass(name));
        }
    }

    // Functions in a Java namespace (java:..., the java-type namespace): Saxon-HE has no
    // reflexive calls, and the reason says so before any other library is asked.
    static final class JavaFunctionsRefused implements net.sf.saxon.functions.FunctionLibrary {
        static boolean javaNamespace(String uri) {
            return uri != null && (uri.startsWith("java:") || uri.equals(net.sf.saxon.lib.NamespaceConstant.JAVA_TYPE)
                    || uri.startsWith("clitype:"));
        }

        @Override
        public boolean isAvailable(net.sf.saxon.trans.SymbolicName.F name) {
            return false;
        }

        @Override
        public net.sf.saxon.expr.Expression bind(net.sf.saxon.trans.SymbolicName.F name,
                net.sf.saxon.expr.Expression[] args, net.sf.saxon.expr.StaticContext env, List<String> reasons) {
            net.sf.saxon.om.StructuredQName q = name.getComponentName();
            if (javaNamespace(q.getURI()))
                throw new OutsideThePage("calling the Java method Q{" + q.getURI() + "}" + q.getLocalPart());
            return null;
        }

        @Override
        public net.sf.saxon.functions.FunctionLibrary copy() {
            return this;
        }
    }

    // A collation URI with class= names a Java class to construct; other Saxon collation URIs
    // (lang=, strength=, ...) and the standard ones stay.
    static final class PageOnlyCollations implements net.sf.saxon.lib.CollationURIResolver {
        final net.sf.saxon.lib.CollationURIResolver base;

        PageOnlyCollations(net.sf.saxon.lib.CollationURIResolver base) {
            this.base = base;
        }

        @Override
        public net.sf.saxon.lib.StringCollator resolve(String uri, net.sf.saxon.Configuration config)
                throws net.sf.saxon.trans.XPathException {
            int q = uri.indexOf('?');
            if (q >= 0) {
                for (String param : uri.substring(q + 1).split("[;&]")) {
                    String key = param.contains("=") ? param.substring(0, param.indexOf('=')) : param;
                    if (key.trim().equalsIgnoreCase("class"))
                        throw new OutsideThePage("the collation " + uri + ", which names a Java class,");
                }
            }
            return base.resolve(uri, config);
        }
    }

    // trace() and the engine's warnings would otherwise write to the error stream, whose
    // lines the client keeps to say why a process ended.
    static final class SilentLogger extends net.sf.saxon.lib.Logger {
        @Override
        public void println(String message, int severity) {}

        @Override
        public javax.xml.transform.stream.StreamResult asStreamResult() {
            return new javax.xml.transform.stream.StreamResult(new StringWriter());
        }
    }

    static Processor pageOnlyProcessor() {
        PageOnlyConfiguration c = new PageOnlyConfiguration();
        c.setLogger(new SilentLogger());
        Processor p = new Processor(c);
        // Saxon-HE has no Java extension functions; the flag stays on because with it off the
        // environment functions answer "" quietly instead of asking the resolver below.
        c.setURIResolver((href, base) -> {
            // Unchecked, so that doc-available() reports it too instead of answering false.
            throw new OutsideThePage("reading the document " + href);
        });
        c.setUnparsedTextURIResolver((uri, encoding, config) -> {
            throw new OutsideThePage("reading the text " + uri);
        });
        c.setCollectionFinder((context, uri) -> {
            throw new OutsideThePage(uri == null ? "the default collection" : "the collection " + uri);
        });
        c.setModuleURIResolver((module, base, locations) -> {
            throw new OutsideThePage("importing the module " + module);
        });
        c.setConfigurationProperty(net.sf.saxon.lib.Feature.ENVIRONMENT_VARIABLE_RESOLVER,
                new net.sf.saxon.lib.EnvironmentVariableResolver() {
                    @Override
                    public java.util.Set<String> getAvailableEnvironmentVariables() {
                        throw new OutsideThePage("reading the environment");
                    }

                    @Override
                    public String getEnvironmentVariable(String name) {
                        throw new OutsideThePage("reading the environment variable " + name);
                    }
                });
        // parse-xml() of a text naming an external DTD or entity.
        c.getParseOptions().setEntityResolver((publicId, systemId) -> {
            throw new OutsideThePage("reading the entity " + systemId);
        });
        c.getParseOptions().setXIncludeAware(false);
        c.setDynamicLoader(new NoClassLoading());
        c.setCollationURIResolver(new PageOnlyCollations(c.getCollationURIResolver()));
        ExsltStrings.register(p);
        sealed = true;
        return p;
    }

    // EXSLT's string functions (str:tokenize, str:split, str:concat, str:padding), as the
    // XPath 1.0 path has them, for rules that mix them with the newer language.
    static final class ExsltStrings {
        static final String NS = "http://exslt.org/strings";
        static Processor owner;

        interface Body {
            net.sf.saxon.om.Sequence<?> apply(String[] args) throws SaxonApiException, QueryError;
        }

        static String stringOf(net.sf.saxon.om.Sequence<?> s, boolean all) throws net.sf.saxon.trans.XPathException {
            StringBuilder sb = new StringBuilder();
            net.sf.saxon.om.SequenceIterator<?> it = s.iterate();
            for (net.sf.saxon.om.Item item; (item = it.next()) != null;) {
                sb.append(item.getStringValue());
                if (!all) break;
            }
            return sb.toString();
        }

        static void define(String name, int min, int max, boolean nodes, boolean allOfFirst, Body body) {
            owner.getUnderlyingConfiguration().registerExtensionFunction(new net.sf.saxon.lib.ExtensionFunctionDefinition() {
                @Override
                public net.sf.saxon.om.StructuredQName getFunctionQName() {
                    return new net.sf.saxon.om.StructuredQName("str", NS, name);
                }

                @Override
                public int getMinimumNumberOfArguments() {
                    return min;
                }

                @Override
                public int getMaximumNumberOfArguments() {
                    return max;
                }

                @Override
                public net.sf.saxon.value.SequenceType[] getArgumentTypes() {
                    net.sf.saxon.value.SequenceType[] t = new net.sf.saxon.value.SequenceType[max];
                    java.util.Arrays.fill(t, net.sf.saxon.value.SequenceType.ANY_SEQUENCE);
                    return t;
                }

                @Override
                public net.sf.saxon.value.SequenceType getResultType(net.sf.saxon.value.SequenceType[] args) {
                    return nodes ? net.sf.saxon.value.SequenceType.NODE_SEQUENCE
                                 : net.sf.saxon.value.SequenceType.SINGLE_STRING;
                }

                @Override
                public net.sf.saxon.lib.ExtensionFunctionCall makeCallExpression() {
                    return new net.sf.saxon.lib.ExtensionFunctionCall() {
                        @Override
                        public net.sf.saxon.om.Sequence<?> call(net.sf.saxon.expr.XPathContext context,
                                net.sf.saxon.om.Sequence[] args) throws net.sf.saxon.trans.XPathException {
                            String[] text = new String[args.length];
                            for (int i = 0; i < args.length; ++i) text[i] = stringOf(args[i], i == 0 && allOfFirst);
                            try {
                                return body.apply(text);
                            } catch (SaxonApiException | QueryError e) {
                                throw new net.sf.saxon.trans.XPathException(e.getMessage());
                            }
                        }
                    };
                }
            });
        }

        // <token> elements of a document of their own, as EXSLT returns them.
        static net.sf.saxon.om.Sequence<?> tokens(List<String> parts) throws SaxonApiException {
            BuildingStreamWriter w = owner.newDocumentBuilder().newBuildingStreamWriter();
            List<net.sf.saxon.om.NodeInfo> out = new ArrayList<>();
            try {
                w.writeStartDocument();
                for (String t : parts) {
                    w.writeStartElement("token");
                    w.writeCharacters(t);
                    w.writeEndElement();
                }
                w.writeEndDocument();
            } catch (javax.xml.stream.XMLStreamException e) {
                throw new SaxonApiException(e);
            }
            XdmSequenceIterator<XdmNode> it = w.getDocumentNode().axisIterator(Axis.CHILD);
            while (it.hasNext()) out.add(it.next().getUnderlyingNode());
            return new net.sf.saxon.value.SequenceExtent<>(out);
        }

        static List<String> characters(String s) {
            List<String> out = new ArrayList<>();
            s.codePoints().forEach(c -> out.add(new String(Character.toChars(c))));
            return out;
        }

        static void register(Processor p) {
            owner = p;
            define("tokenize", 1, 2, true, false, a -> {
                String delims = a.length > 1 ? a[1] : " \t\n\r";
                if (delims.isEmpty()) return tokens(characters(a[0]));
                List<String> out = new ArrayList<>();
                StringBuilder cur = new StringBuilder();
                for (String ch : characters(a[0])) {
                    if (delims.contains(ch)) {
                        if (cur.length() > 0) out.add(cur.toString());
                        cur.setLength(0);
                    } else {
                        cur.append(ch);
                    }
                }
                if (cur.length() > 0) out.add(cur.toString());
                return tokens(out);
            });
            define("split", 1, 2, true, false, a -> {
                String pattern = a.length > 1 ? a[1] : " ";
                if (pattern.isEmpty()) return tokens(characters(a[0]));
                List<String> out = new ArrayList<>();
                for (String part : a[0].split(java.util.regex.Pattern.quote(pattern), -1))
                    if (!part.isEmpty()) out.add(part);
                return tokens(out);
            });
            define("concat", 1, 1, false, true, a -> new net.sf.saxon.value.StringValue(a[0]));
            define("padding", 1, 2, false, false, a -> {
                double n;
                try {
                    n = Double.parseDouble(a[0].trim());
                } catch (NumberFormatException e) {
                    n = 0;
                }
                String with = a.length > 1 ? a[1] : " ";
                if (n <= 0 || Double.isNaN(n) || with.isEmpty()) return new net.sf.saxon.value.StringValue("");
                if (n > MAX_ANSWER_BYTES) throw new QueryError("the result is larger than 64 MB");
                int len = (int) n;
                StringBuilder sb = new StringBuilder(len);
                while (sb.length() < len) sb.append(with);
                sb.setLength(len);
                return new net.sf.saxon.value.StringValue(sb.toString());
            });
        }
    }

    // The refusal behind an error, however deeply the engine wrapped it.
    static OutsideThePage refusal(Throwable e) {
        for (int depth = 0; e != null && depth < 20; ++depth, e = e.getCause())
            if (e instanceof OutsideThePage) return (OutsideThePage) e;
        return null;
    }

    // The refusal behind an error, or the query's first refusal where the engine turned it into
    // an error of its own (an unknown collation, a failed serialisation).
    static String refusalText(Throwable e) {
        OutsideThePage r = refusal(e);
        if (r != null) return r.getMessage();
        return OutsideThePage.first.get();
    }

    static XdmNode firstElement(XdmNode doc) {
        XdmSequenceIterator<XdmNode> it = doc.axisIterator(Axis.CHILD);
        while (it.hasNext()) {
            XdmNode n = it.next();
            if (n.getNodeKind() == XdmNodeKind.ELEMENT) return n;
        }
        return null;
    }

    // Classes the runtime loads the first time it describes an error. Were that first time a
    // stack overflow deep in a query, they would fail to initialise and stay unusable (every
    // later error turning into NoClassDefFoundError), so they are loaded at start.
    static void loadErrorClasses() {
        try {
            Class.forName("java.lang.StackTraceElement$HashedModules", true, null);
        } catch (ClassNotFoundException | LinkageError notThere) {
            // another runtime: nothing to load ahead
        }
        Throwable t = new StackOverflowError();
        t.getStackTrace();
        String.valueOf(t);
        new Throwable().getStackTrace()[0].toString();
        StackWalker.getInstance().walk(frames -> frames.count());
    }

    // The engine's first query loads and links most of its classes, which takes seconds on a
    // busy machine; done here, before the greeting, that time is the start's and no query's.
    static void warmUp() {
        try {
            Doc doc = new Doc("<html><body><p class='a'>1</p><p>2</p></body></html>".getBytes(StandardCharsets.UTF_8));
            evaluate(doc, KIND_XPATH, "//p[matches(@class, 'a')] ! string()");
            evaluate(doc, KIND_XQUERY, "declare function local:f($n) { $n * 2 }; for $p in //p return (local:f(number($p)), <b>{$p/text()}</b>, $p)");
            compiled.clear();
        } catch (Exception | LinkageError e) {
            // a query's own problem shows when that query comes
        }
    }

    // The process's own error stream: the engine prints the stack of every overflowing query
    // to System.err, which goes nowhere, so that only the process's own last words reach the
    // client.
    static final java.io.PrintStream ownErr = System.err;

    public static void main(String[] args) throws Exception {
        System.setErr(new java.io.PrintStream(java.io.OutputStream.nullOutputStream()));
        loadErrorClasses();
        warmUp();
        DataInputStream in = new DataInputStream(new BufferedInputStream(System.in, 1 << 16));
        out = new DataOutputStream(new BufferedOutputStream(System.out, 1 << 16));
        answer(GREETING_ID, STATUS_OK, processor.getSaxonProductVersion());
        while (true) {
            int len;
            try {
                len = in.readInt();
            } catch (EOFException e) {
                break;
            }
            byte[] body = new byte[len];
            in.readFully(body);
            handle(body);
        }
        System.exit(0);
    }

    static long readLong(byte[] b, int at) {
        long v = 0;
        for (int i = 0; i < 8; ++i) v = (v << 8) | (b[at + i] & 0xff);
        return v;
    }

    static int readInt(byte[] b, int at) {
        int v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 8) | (b[at + i] & 0xff);
        return v;
    }

    static void handle(byte[] b) {
        char op = (char) b[0];
        long id = readLong(b, 1);
        switch (op) {
            case OP_LOAD_PAGE: {
                long docId = readLong(b, 9);
                byte[] xml = java.util.Arrays.copyOfRange(b, 17, b.length);
                docs.put(docId, new Doc(xml));
                docOrder.add(docId);
                docBytes.addAndGet(xml.length);
                while (docs.size() > MAX_DOCS || docBytes.get() > MAX_DOC_BYTES) {
                    Long oldest = docOrder.poll();
                    if (oldest == null) break;
                    Doc gone = docs.remove(oldest);
                    if (gone != null) docBytes.addAndGet(-gone.xml.length);
                }
                break;
            }
            case OP_FREE_PAGE: {
                Doc gone = docs.remove(readLong(b, 9));
                if (gone != null) docBytes.addAndGet(-gone.xml.length);
                break;
            }
            case OP_CHECK: {
                char kind = (char) b[9];
                String query = new String(b, 10, b.length - 10, StandardCharsets.UTF_8);
                run(id, 0, () -> {
                    compile(kind, query);
                    return "";
                });
                break;
            }
            case OP_EVALUATE: {
                long docId = readLong(b, 9);
                int limitMs = readInt(b, 17);
                char kind = (char) b[21];
                String query = new String(b, 22, b.length - 22, StandardCharsets.UTF_8);
                Doc doc = docs.get(docId);
                if (doc == null) {
                    answer(id, STATUS_UNKNOWN_PAGE, "the page is no longer loaded");
                    break;
                }
                run(id, limitMs, () -> evaluate(doc, kind, query));
                break;
            }
            default:
                answer(id, STATUS_ERROR, "unknown request");
        }
    }

    interface Work {
        String call() throws Exception;
    }

    // Query threads are reused (starting one costs more than most queries); one stopped at its
    // limit dies and the pool starts another.
    // Requests beyond the bound wait for a thread; their time limit counts from when one takes
    // them up, so a cheap query behind busy threads keeps all of its time.
    static final ThreadPoolExecutor pool = newPool();

    static ThreadPoolExecutor newPool() {
        ThreadPoolExecutor p = new ThreadPoolExecutor(QUERY_THREADS, QUERY_THREADS, 30, TimeUnit.SECONDS,
                new LinkedBlockingQueue<>(), r -> {
                    Thread t = new Thread(null, r, "query", QUERY_STACK_BYTES);
                    t.setDaemon(true);
                    t.setUncaughtExceptionHandler((th, e) -> {});
                    return t;
                });
        p.allowCoreThreadTimeOut(true);
        return p;
    }

    // Thrown out of a finished job to end its thread (the pool starts another when needed).
    static final class EndThisThread extends Error {
        EndThisThread() {
            super(null, null, false, false);
        }
    }

    static final class Job implements Runnable {
        final long id;
        final int limitMs;
        final Work work;
        final AtomicBoolean answered = new AtomicBoolean();
        private volatile ScheduledFuture<?> guard;
        // Guarded by this: the thread running the work, until it is done.
        private Thread runner;
        private boolean finished;

        Job(long id, int limitMs, Work work) {
            this.id = id;
            this.limitMs = limitMs;
            this.work = work;
        }

        @Override
        public void run() {
            synchronized (this) {
                if (finished) return;
                runner = Thread.currentThread();
            }
            // The client counts its own wait from here too.
            answer(id, STATUS_STARTED, "");
            if (limitMs > 0) guard = watchdog.schedule(() -> expire(limitMs), limitMs, TimeUnit.MILLISECONDS);
            boolean deepStack = false;
            try {
                try {
                    OutsideThePage.first.remove();
                    Json.answerCut.remove();
                    String text = work.call();
                    String refused = OutsideThePage.first.get();
                    if (answered.compareAndSet(false, true)) {
                        if (refused != null) answer(id, STATUS_ERROR, refused);
                        else answer(id, Json.answerCut.get() ? STATUS_CUT : STATUS_OK, text);
                    }
                } catch (QueryError e) {
                    if (answered.compareAndSet(false, true)) answer(id, STATUS_ERROR, e.getMessage());
                } catch (SaxonApiException e) {
                    String refused = refusalText(e);
                    QName code = e.getErrorCode();
                    deepStack = code != null && code.getLocalName().equals("SXLM0001");
                    if (answered.compareAndSet(false, true))
                        answer(id, STATUS_ERROR, refused != null ? refused : describe(e));
                } catch (StackOverflowError e) {
                    deepStack = true;
                    if (answered.compareAndSet(false, true))
                        answer(id, STATUS_ERROR, "the query recursed too deeply (stack overflow)");
                } catch (OutOfMemoryError e) {
                    // The heap bound stopped it; the client replaces a process that ran out.
                    if (answered.compareAndSet(false, true))
                        answer(id, STATUS_BROKEN, "the query ran out of memory (the engine's bound is "
                                + (Runtime.getRuntime().maxMemory() >> 20) + " MB)");
                } catch (LinkageError e) {
                    // A class whose start-up failed (say, on a stack overflow) stays broken in
                    // this process: the client replaces it.
                    if (answered.compareAndSet(false, true))
                        answer(id, STATUS_BROKEN, "the query engine failed (" + e + "); it starts again for the next query");
                } catch (Throwable e) {
                    String refused = refusalText(e);
                    if (answered.compareAndSet(false, true))
                        answer(id, STATUS_ERROR, refused != null ? refused : String.valueOf(e));
                }
                finish();
            } finally {
                Thread.interrupted();
            }
            if (deepStack) throw new EndThisThread();
        }

        private void finish() {
            synchronized (this) {
                finished = true;
                runner = null;
            }
            ScheduledFuture<?> g = guard;
            if (g != null) g.cancel(false);
        }

        // Answers at the limit and asks the thread to stop. A thread is never killed in the
        // middle (that can leave classes half-initialised and later queries failing with
        // NoClassDefFoundError): the client ends this process and asks its other queries again
        // on a new one; should it not, the process ends itself.
        void expire(int limitMs) {
            if (!answered.compareAndSet(false, true)) return;
            answer(id, STATUS_TIME_LIMIT, "the query was stopped after its time limit of " + formatSeconds(limitMs));
            synchronized (this) {
                if (finished || runner == null) {
                    finished = true;
                    return;
                }
                runner.interrupt();
            }
            watchdog.schedule(() -> {
                synchronized (this) {
                    if (!finished) {
                        ownErr.println("a stopped query kept running; exiting so that a new process takes over");
                        System.exit(3);
                    }
                }
            }, STOP_GRACE_MS, TimeUnit.MILLISECONDS);
        }
    }

    static void run(long id, int limitMs, Work work) {
        pool.execute(new Job(id, limitMs, work));
    }

    static String formatSeconds(int ms) {
        return ms % 1000 == 0 ? (ms / 1000) + " s" : String.format(java.util.Locale.ROOT, "%.1f s", ms / 1000.0);
    }

    static synchronized void answer(long id, char status, String text) {
        byte[] t = text.getBytes(StandardCharsets.UTF_8);
        try {
            out.writeInt(9 + t.length);
            out.writeLong(id);
            out.writeByte(status);
            out.write(t);
            out.flush();
        } catch (IOException e) {
            System.exit(0);  // the client is gone
        }
    }

    static String describe(SaxonApiException e) {
        String msg = e.getMessage() == null ? e.toString() : e.getMessage();
        QName code = e.getErrorCode();
        String c = code == null ? "" : code.getLocalName();
        if (!c.isEmpty() && !msg.startsWith(c)) msg = c + ": " + msg;
        if (e.getLineNumber() > 0) msg += " (line " + e.getLineNumber() + ")";
        return msg;
    }

    // The prefixes XPath 3.1 and XQuery 3.1 predeclare, in both languages, and EXSLT's str as
    // the XPath 1.0 path has it; a query's own declarations take precedence.
    static final String[][] PREDECLARED = {
        {"fn", net.sf.saxon.lib.NamespaceConstant.FN},
        {"xs", net.sf.saxon.lib.NamespaceConstant.SCHEMA},
        {"map", net.sf.saxon.lib.NamespaceConstant.MAP_FUNCTIONS},
        {"array", net.sf.saxon.lib.NamespaceConstant.ARRAY_FUNCTIONS},
        {"math", net.sf.saxon.lib.NamespaceConstant.MATH},
        {"str", ExsltStrings.NS},
    };

    static Object compile(char kind, String query) throws SaxonApiException {
        String key = kind + query;
        Object c = compiled.get(key);
        if (c != null) return c;
        if (kind == KIND_XPATH) {
            XPathCompiler xc = processor.newXPathCompiler();
            xc.setLanguageVersion("3.1");
            for (String[] ns : PREDECLARED) xc.declareNamespace(ns[0], ns[1]);
            c = xc.compile(query);
        } else {
            XQueryCompiler qc = processor.newXQueryCompiler();
            qc.setLanguageVersion("3.1");
            for (String[] ns : PREDECLARED) qc.declareNamespace(ns[0], ns[1]);
            XQueryExecutable x = qc.compile(query);
            refuseClassNamingOutput(x);
            c = x;
        }
        // A query whose compiling met a refusal fails each time it is asked, so it is not kept.
        if (OutsideThePage.first.get() != null) return c;
        if (compiled.size() > 1024) compiled.clear();
        compiled.put(key, c);
        return c;
    }

    // The query's own output declarations are never used (answers are not serialised by them),
    // but one that names a Java class is refused all the same.
    static void refuseClassNamingOutput(XQueryExecutable x) {
        net.sf.saxon.serialize.SerializationProperties props =
                x.getUnderlyingCompiledQuery().getExecutable().getPrimarySerializationProperties();
        if (props == null) return;
        String method = props.getProperty("method");
        if (method != null && (method.startsWith("{") || method.startsWith("Q{"))
                && !method.startsWith("{" + net.sf.saxon.lib.NamespaceConstant.SAXON + "}"))
            throw new OutsideThePage("the output method " + method + ", which names a Java class,");
    }

    static String evaluate(Doc doc, char kind, String query) throws Exception {
        Object c = compile(kind, query);
        XdmNode root = doc.node();
        XdmValue result;
        if (c instanceof XPathExecutable) {
            XPathSelector s = ((XPathExecutable) c).load();
            s.setContextItem(root);
            result = s.evaluate();
        } else {
            XQueryEvaluator e = ((XQueryExecutable) c).load();
            e.setContextItem(root);
            result = e.evaluate();
        }
        Json json = new Json();
        for (XdmItem item : result) {
            if (json.cut) break;
            add(json, doc, item);
        }
        if (json.cut) Json.answerCut.set(true);
        return json.close();
    }

    static final class Json {
        // Whether the answer the thread gave last was cut at MAX_ANSWER_BYTES.
        static final ThreadLocal<Boolean> answerCut = ThreadLocal.withInitial(() -> false);

        final StringBuilder sb = new StringBuilder("[");
        boolean first = true;
        // The bound was reached: nothing more goes in.
        boolean cut;

        // Room for one more item, with its comma and the closing bracket.
        long room() {
            return MAX_ANSWER_BYTES - sb.length() - 2;
        }

        void raw(String v) {
            if (cut) return;
            if (v.length() > room()) {
                cut = true;
                return;
            }
            if (!first) sb.append(',');
            first = false;
            sb.append(v);
        }

        // A string that does not fit whole goes in up to the bound (never half a character)
        // and ends the answer.
        void string(String s) {
            if (cut) return;
            final long room = room();
            StringBuilder q = new StringBuilder((int) Math.min(s.length() + 2L, Math.max(room, 2L)));
            q.append('"');
            for (int i = 0; i < s.length(); ++i) {
                char ch = s.charAt(i);
                int at = q.length();
                switch (ch) {
                    case '"':
                        q.append("\\\"");
                        break;
                    case '\\':
                        q.append("\\\\");
                        break;
                    case '\n':
                        q.append("\\n");
                        break;
                    case '\r':
                        q.append("\\r");
                        break;
                    case '\t':
                        q.append("\\t");
                        break;
                    default:
                        if (ch < 0x20) q.append(String.format("\\u%04x", (int) ch));
                        else q.append(ch);
                }
                boolean pair = Character.isHighSurrogate(ch) && i + 1 < s.length()
                        && Character.isLowSurrogate(s.charAt(i + 1));
                if (pair) q.append(s.charAt(++i));
                if (q.length() + 1 > room) {
                    q.setLength(at);
                    q.append('"');
                    // An empty start of a string is no value: the answer just ends.
                    if (q.length() > 2) {
                        if (!first) sb.append(',');
                        first = false;
                        sb.append(q);
                    }
                    cut = true;
                    return;
                }
            }
            q.append('"');
            raw(q.toString());
        }

        String close() {
            return sb.append(']').toString();
        }
    }

    // Maps and arrays give their members (a map its values, by the order of their keys);
    // functions give nothing.
    static void add(Json json, Doc doc, XdmItem item) throws Exception {
        if (json.cut) return;
        if (item instanceof XdmMap) {
            XdmMap map = (XdmMap) item;
            List<XdmAtomicValue> keys = new ArrayList<>(map.keySet());
            keys.sort((a, b) -> a.getStringValue().compareTo(b.getStringValue()));
            for (XdmAtomicValue k : keys)
                for (XdmItem v : map.get(k)) add(json, doc, v);
        } else if (item instanceof XdmArray) {
            for (XdmValue member : ((XdmArray) item).asList())
                for (XdmItem v : member) add(json, doc, v);
        } else if (item instanceof XdmNode) {
            XdmNode n = (XdmNode) item;
            XdmNodeKind k = n.getNodeKind();
            if (k == XdmNodeKind.ELEMENT || k == XdmNodeKind.DOCUMENT) {
                Integer num = doc.elementNumber(n);
                if (num != null) {
                    json.raw("{\"e\":" + num + "}");
                    return;
                }
                // A node the query built: the client cannot look it up in its page.
                StringBuilder inner = new StringBuilder();
                XdmSequenceIterator<XdmNode> kids = n.axisIterator(Axis.CHILD);
                while (kids.hasNext()) inner.append(serialize(kids.next()));
                StringBuilder attrs = new StringBuilder("{");
                XdmSequenceIterator<XdmNode> as = n.axisIterator(Axis.ATTRIBUTE);
                while (as.hasNext()) {
                    XdmNode at = as.next();
                    String name = quote(at.getNodeName().getLocalName().toLowerCase(java.util.Locale.ROOT));
                    String value = quote(at.getStringValue());
                    if (name == null || value == null) {
                        json.cut = true;
                        return;
                    }
                    if (attrs.length() > 1) attrs.append(',');
                    attrs.append(name).append(':').append(value);
                }
                attrs.append('}');
                String x = quote(k == XdmNodeKind.ELEMENT ? serialize(n) : inner.toString());
                String i = quote(inner.toString());
                String t = quote(n.getStringValue());
                // An element too large for an answer ends it (raw() cuts one that does not fit
                // what is left).
                if (x == null || i == null || t == null) {
                    json.cut = true;
                    return;
                }
                json.raw("{\"x\":" + x + ",\"i\":" + i + ",\"t\":" + t + ",\"a\":" + attrs + "}");
                return;
            }
            json.string(n.getStringValue());
        } else if (item instanceof XdmAtomicValue) {
            XdmAtomicValue a = (XdmAtomicValue) item;
            Object v = a.getValue();
            if (v instanceof Boolean) {
                json.raw(((Boolean) v) ? "true" : "false");
            } else if (v instanceof BigInteger || v instanceof Long || v instanceof Integer) {
                json.raw(v.toString());
            } else if (v instanceof BigDecimal) {
                BigDecimal d = ((BigDecimal) v).stripTrailingZeros();
                json.raw(d.scale() <= 0 ? d.toBigInteger().toString() : d.toPlainString());
            } else if (v instanceof Double || v instanceof Float) {
                double d = ((Number) v).doubleValue();
                if (Double.isNaN(d) || Double.isInfinite(d)) return;
                if (Math.floor(d) == d && Math.abs(d) < 9.0e15) json.raw(Long.toString((long) d));
                else json.raw(Double.toString(d));
            } else {
                json.string(a.getStringValue());
            }
        }
        // function items: nothing to show
    }

    static String serialize(XdmNode n) throws SaxonApiException {
        StringWriter w = new StringWriter();
        Serializer s = processor.newSerializer(w);
        s.setOutputProperty(Serializer.Property.METHOD, "html");
        s.setOutputProperty(Serializer.Property.OMIT_XML_DECLARATION, "yes");
        s.setOutputProperty(Serializer.Property.INDENT, "no");
        s.serializeNode(n);
        return w.toString();
    }

    // A string of a built element, whole; null when it alone would not fit an answer.
    static String quote(String s) {
        Json j = new Json();
        j.string(s);
        return j.cut ? null : j.sb.substring(1);
    }
}
