// Runs GİB's compiled Schematron (XSLT 2.0) with Saxon-HE over many documents in one Java process, so
// that the JVM start and the compilation of the rules are paid once per batch instead of per document.
//
//   java -cp /usr/share/java/Saxon-HE.jar SchematronCheck.java RULES.xslt
//
// Protocol over standard input and output (UTF-8):
//   start:    the process writes "READY" once the rules are compiled, or "FAILED <reason>" and ends
//   request:  a line "<type> <length>" (type: efatura or earchive), then exactly <length> bytes of XML
//   answer:   "OK <n>" and n lines "<location>\t<message>" (one per failed assert), or
//             "ERROR <reason>" when the document cannot be read
// End of input ends the process.
//
// Documents may come from outside (the integrator sandbox, efatura-cli validate): a document type
// declaration is refused, so no entity can reach a file or the network.

import java.io.BufferedInputStream;
import java.io.BufferedOutputStream;
import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import javax.xml.parsers.SAXParserFactory;
import javax.xml.transform.sax.SAXSource;
import javax.xml.transform.stream.StreamSource;
import net.sf.saxon.s9api.Processor;
import net.sf.saxon.s9api.QName;
import net.sf.saxon.s9api.XPathCompiler;
import net.sf.saxon.s9api.XPathExecutable;
import net.sf.saxon.s9api.XPathSelector;
import net.sf.saxon.s9api.XdmAtomicValue;
import net.sf.saxon.s9api.XdmDestination;
import net.sf.saxon.s9api.XdmItem;
import net.sf.saxon.s9api.XdmNode;
import net.sf.saxon.s9api.XsltExecutable;
import net.sf.saxon.s9api.XsltTransformer;
import org.xml.sax.InputSource;
import org.xml.sax.XMLReader;

public final class SchematronCheck {
    private static final String SVRL = "http://purl.oclc.org/dsdl/svrl";

    public static void main(String[] args) throws IOException {
        final InputStream in = new BufferedInputStream(System.in);
        final OutputStream out = new BufferedOutputStream(System.out);
        final Processor processor = new Processor(false);
        final XsltExecutable rules;
        final XPathExecutable failures;
        final SAXParserFactory parsers = SAXParserFactory.newInstance();
        try {
            if (args.length != 1)
                throw new IllegalArgumentException("usage: SchematronCheck RULES.xslt");
            rules = processor.newXsltCompiler().compile(new StreamSource(new File(args[0])));
            final XPathCompiler xpath = processor.newXPathCompiler();
            xpath.declareNamespace("svrl", SVRL);
            failures = xpath.compile("//svrl:failed-assert");
            parsers.setNamespaceAware(true);
            parsers.setFeature("http://apache.org/xml/features/disallow-doctype-decl", true);
            parsers.setFeature("http://xml.org/sax/features/external-general-entities", false);
            parsers.setFeature("http://xml.org/sax/features/external-parameter-entities", false);
        } catch (Exception e) {
            write(out, "FAILED " + oneLine(String.valueOf(e.getMessage())) + "\n");
            out.flush();
            System.exit(1);
            return;
        }
        write(out, "READY\n");
        out.flush();

        final QName typeName = new QName("type");
        final QName location = new QName("location");
        for (;;) {
            final String header = readLine(in);
            if (header == null)
                break;
            final String[] parts = header.trim().split(" ");
            if (parts.length != 2) {
                write(out, "ERROR bad request\n");
                out.flush();
                continue;
            }
            final int length;
            try {
                length = Integer.parseInt(parts[1]);
            } catch (NumberFormatException e) {
                write(out, "ERROR bad length\n");
                out.flush();
                continue;
            }
            final byte[] document = in.readNBytes(length);
            if (document.length != length)
                break;
            final StringBuilder answer = new StringBuilder();
            try {
                final XMLReader reader = parsers.newSAXParser().getXMLReader();
                final XsltTransformer transformer = rules.load();
                transformer.setParameter(typeName, new XdmAtomicValue(parts[0]));
                transformer.setSource(new SAXSource(reader, new InputSource(new ByteArrayInputStream(document))));
                final XdmDestination result = new XdmDestination();
                transformer.setDestination(result);
                transformer.transform();
                final XPathSelector selector = failures.load();
                selector.setContextItem(result.getXdmNode());
                int count = 0;
                final StringBuilder lines = new StringBuilder();
                for (XdmItem item : selector) {
                    final XdmNode failed = (XdmNode) item;
                    lines.append(oneLine(failed.getAttributeValue(location))).append('\t')
                        .append(oneLine(failed.getStringValue())).append('\n');
                    ++count;
                }
                answer.append("OK ").append(count).append('\n').append(lines);
            } catch (Exception e) {
                answer.setLength(0);
                answer.append("ERROR ").append(oneLine(String.valueOf(e.getMessage()))).append('\n');
            }
            write(out, answer.toString());
            out.flush();
        }
        out.flush();
    }

    private static String oneLine(String text) {
        return text == null ? "" : text.replaceAll("\\s+", " ").trim();
    }

    private static void write(OutputStream out, String text) throws IOException {
        out.write(text.getBytes(StandardCharsets.UTF_8));
    }

    // A line of ASCII (the request header), without its end; null at the end of input.
    private static String readLine(InputStream in) throws IOException {
        final ByteArrayOutputStream line = new ByteArrayOutputStream();
        for (;;) {
            final int c = in.read();
            if (c < 0)
                return line.size() == 0 ? null : line.toString(StandardCharsets.UTF_8);
            if (c == '\n')
                return line.toString(StandardCharsets.UTF_8);
            line.write(c);
        }
    }
}
