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
import java.util.concurrent.SynchronousQueue;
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
    static final char STATUS_OK = 'O';
    static final char STATUS_ERROR = 'E';
    static final char STATUS_TIME_LIMIT = 'T';
    static final char STATUS_UNKNOWN_PAGE = 'U';
    static final char STATUS_BROKEN = 'X';
    static final long GREETING_ID = 0;

    // Answers are cut off with an error past this size, as the XPath 1.0 path does.
    static final long MAX_ANSWER_BYTES = 64L << 20;
    // Pages kept for queries that have not come yet; the client frees each page when done.
    static final int MAX_DOCS = 512;
    static final long MAX_DOC_BYTES = 512L << 20;
    // A stopped query whose thread still runs after this long takes the process down (the
    // client has moved on to a new process by then).
    static final long STOP_GRACE_MS = 60000;
    static final long QUERY_STACK_BYTES = 32L << 20;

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

    static Processor pageOnlyProcessor() {
        Processor p = new Processor(false);
        net.sf.saxon.Configuration c = p.getUnderlyingConfiguration();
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
        return p;
    }

    // The refusal behind an error, however deeply the engine wrapped it.
    static OutsideThePage refusal(Throwable e) {
        for (int depth = 0; e != null && depth < 20; ++depth, e = e.getCause())
            if (e instanceof OutsideThePage) return (OutsideThePage) e;
        return null;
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

    public static void main(String[] args) throws Exception {
        loadErrorClasses();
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
    static final ThreadPoolExecutor pool = new ThreadPoolExecutor(0, Integer.MAX_VALUE, 60, TimeUnit.SECONDS,
            new SynchronousQueue<>(), r -> {
                Thread t = new Thread(null, r, "query", QUERY_STACK_BYTES);
                t.setDaemon(true);
                return t;
            });

    static final class Job implements Runnable {
        final long id;
        final Work work;
        final AtomicBoolean answered = new AtomicBoolean();
        ScheduledFuture<?> guard;
        // Guarded by this: the thread running the work, until it is done.
        private Thread runner;
        private boolean finished;

        Job(long id, Work work) {
            this.id = id;
            this.work = work;
        }

        @Override
        public void run() {
            synchronized (this) {
                if (finished) return;
                runner = Thread.currentThread();
            }
            try {
                try {
                    OutsideThePage.first.remove();
                    String text = work.call();
                    String refused = OutsideThePage.first.get();
                    if (answered.compareAndSet(false, true)) {
                        if (refused != null) answer(id, STATUS_ERROR, refused);
                        else answer(id, STATUS_OK, text);
                    }
                } catch (QueryError e) {
                    if (answered.compareAndSet(false, true)) answer(id, STATUS_ERROR, e.getMessage());
                } catch (SaxonApiException e) {
                    OutsideThePage refused = refusal(e);
                    if (answered.compareAndSet(false, true))
                        answer(id, STATUS_ERROR, refused != null ? refused.getMessage() : describe(e));
                } catch (StackOverflowError e) {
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
                    OutsideThePage refused = refusal(e);
                    if (answered.compareAndSet(false, true))
                        answer(id, STATUS_ERROR, refused != null ? refused.getMessage() : String.valueOf(e));
                }
                finish();
            } finally {
                Thread.interrupted();
            }
        }

        private void finish() {
            synchronized (this) {
                finished = true;
                runner = null;
            }
            if (guard != null) guard.cancel(false);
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
                        System.err.println("a stopped query kept running; exiting so that a new process takes over");
                        System.exit(3);
                    }
                }
            }, STOP_GRACE_MS, TimeUnit.MILLISECONDS);
        }
    }

    static void run(long id, int limitMs, Work work) {
        Job job = new Job(id, work);
        if (limitMs > 0) job.guard = watchdog.schedule(() -> job.expire(limitMs), limitMs, TimeUnit.MILLISECONDS);
        pool.execute(job);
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

    static Object compile(char kind, String query) throws SaxonApiException {
        String key = kind + query;
        Object c = compiled.get(key);
        if (c != null) return c;
        if (kind == KIND_XPATH) {
            XPathCompiler xc = processor.newXPathCompiler();
            xc.setLanguageVersion("3.1");
            c = xc.compile(query);
        } else {
            XQueryCompiler qc = processor.newXQueryCompiler();
            qc.setLanguageVersion("3.1");
            c = qc.compile(query);
        }
        if (compiled.size() > 1024) compiled.clear();
        compiled.put(key, c);
        return c;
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
        for (XdmItem item : result) add(json, doc, item);
        return json.close();
    }

    static final class Json {
        final StringBuilder sb = new StringBuilder("[");
        boolean first = true;

        void raw(String v) throws QueryError {
            if (sb.length() + v.length() > MAX_ANSWER_BYTES) throw new QueryError("the result is larger than 64 MB");
            if (!first) sb.append(',');
            first = false;
            sb.append(v);
        }

        void string(String s) throws QueryError {
            StringBuilder q = new StringBuilder(s.length() + 2);
            q.append('"');
            for (int i = 0; i < s.length(); ++i) {
                char ch = s.charAt(i);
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
                    if (attrs.length() > 1) attrs.append(',');
                    attrs.append(quote(at.getNodeName().getLocalName().toLowerCase(java.util.Locale.ROOT)))
                        .append(':').append(quote(at.getStringValue()));
                }
                attrs.append('}');
                json.raw("{\"x\":" + quote(k == XdmNodeKind.ELEMENT ? serialize(n) : inner.toString())
                         + ",\"i\":" + quote(inner.toString()) + ",\"t\":" + quote(n.getStringValue())
                         + ",\"a\":" + attrs + "}");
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

    static String quote(String s) throws QueryError {
        Json j = new Json();
        j.string(s);
        return j.sb.substring(1);
    }
}
