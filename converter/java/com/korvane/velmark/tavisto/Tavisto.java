package com.korvane.velmark.tavisto;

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
            process = new ProcessBuilder(command).inheritIO().start();
            child[0] = process;
        }
        System.exit(process.waitFor());
    }
}
