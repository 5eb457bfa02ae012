package com.korvane.velmark.tavisto;

import java.io.ByteArrayOutputStream;
import java.nio.charset.Charset;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/**
 * The converter's launcher: runs the native tavisto-convert installed beside
 * this archive (PREFIX/bin for PREFIX/share/tavisto/velmark.jar) with the
 * same arguments, output and exit code. It holds no logic of its own.
 */
public final class Tavisto {
    private Tavisto() {}

    /** Where the converter finds the arguments' bytes (its cvt_options.h reads it). */
    static final String ARGUMENTS_VARIABLE = "TAVISTO_LAUNCHER_ARGUMENTS";

    /**
     * The arguments' bytes as the system passed them, for the converter,
     * when Java cannot pass them on itself: under LANG=C it reads each
     * non-ASCII byte as '?', and a path with an accent would be "no such
     * file". The bytes are the last arguments of /proc/self/cmdline; they
     * are sent as "PID HEX,HEX,..." (this process's id, then each argument
     * in hexadecimal), which only our own child takes. Null when every
     * argument passes as it is, or the bytes cannot be matched to them.
     */
    static String exactArguments(String[] args) {
        try {
            byte[] all = Files.readAllBytes(Paths.get("/proc/self/cmdline"));
            List<byte[]> words = new ArrayList<>();
            ByteArrayOutputStream word = new ByteArrayOutputStream();
            for (byte b : all) {
                if (b == 0) {
                    words.add(word.toByteArray());
                    word.reset();
                } else {
                    word.write(b);
                }
            }
            if (words.size() < args.length) {
                return null;
            }
            List<byte[]> mine = words.subList(words.size() - args.length, words.size());
            Charset system = Charset.forName(System.getProperty("sun.jnu.encoding"));
            boolean lost = false;
            StringBuilder text = new StringBuilder(Long.toString(ProcessHandle.current().pid()));
            for (int i = 0; i < args.length; i++) {
                byte[] bytes = mine.get(i);
                // These must be the arguments Java was given, read its way.
                if (!readAs(bytes, system, args[i])) {
                    return null;
                }
                lost |= !Arrays.equals(args[i].getBytes(system), bytes);
                text.append(i == 0 ? ' ' : ',');
                for (byte b : bytes) {
                    text.append(String.format("%02x", b & 0xff));
                }
            }
            return lost ? text.toString() : null;
        } catch (Exception e) {
            return null;
        }
    }

    // Whether the JVM could have read these bytes as `arg`: in the system's
    // charset, where a byte it cannot decode becomes U+FFFD (or, in some
    // versions, '?').
    private static boolean readAs(byte[] bytes, Charset system, String arg) {
        if (new String(bytes, system).equals(arg)) {
            return true;
        }
        StringBuilder s = new StringBuilder();
        for (byte b : bytes) {
            s.append(b >= 0 ? (char) b : '?');
        }
        return s.toString().equals(arg);
    }

    public static void main(String[] args) throws Exception {
        Path jar = Paths.get(Tavisto.class.getProtectionDomain().getCodeSource().getLocation().toURI());
        Path prefix = jar.toAbsolutePath().getParent().getParent().getParent();
        Path converter = prefix.resolve("bin").resolve("tavisto-convert");
        if (!Files.isExecutable(converter)) {
            System.err.println("ERROR: the converter " + converter + " is not installed beside "
                    + jar.getFileName());
            System.exit(2);
        }
        List<String> command = new ArrayList<>();
        command.add(converter.toString());
        command.addAll(Arrays.asList(args));
        ProcessBuilder builder = new ProcessBuilder(command).inheritIO();
        String exact = exactArguments(args);
        if (exact != null) {
            builder.environment().put(ARGUMENTS_VARIABLE, exact);
        }
        // Stopped (the window's Cancel, say), the launcher passes the stop
        // on and waits, so that the converter can put the output folder
        // back before anyone looks at it. The hook is in place before the
        // converter starts, and waits for it to be known.
        final Process[] child = new Process[1];
        Runtime.getRuntime().addShutdownHook(new Thread(() -> {
            Process running;
            synchronized (child) {
                running = child[0];
            }
            if (running != null && running.isAlive()) {
                running.destroy();
                try {
                    // The converter's exit code, not the signal's, as on
                    // any other run.
                    Runtime.getRuntime().halt(running.waitFor());
                } catch (InterruptedException e) {
                    Thread.currentThread().interrupt();
                }
            }
        }));
        Process process;
        synchronized (child) {
            process = builder.start();
            child[0] = process;
        }
        System.exit(process.waitFor());
    }
}
